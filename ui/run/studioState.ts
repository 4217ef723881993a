import { modelKey, parseModelKey } from '../lib/modelKey';
import { isJsonObject, type Json, type JsonObject, type SavedModel } from '../lib/types';
import { costOf, parseBudget } from './costs';
import { casesFileOf, inlineCases, inputSourceOf, tableOfSaved, type SavedCases } from './caseSaved';
import { detectPlaceholders } from './placeholders';
import { filterStoredSelection } from './selection';
import { clampRepeat, EMPTY_TABLE, variantNames, type CaseTable, type InputSource } from './testCases';
import { restoreVariants, type PromptVariant, type VariantState } from './variants';

export type AttachmentPaths = Record<string, string | string[]>;

/** The workspace members that both saved forms carry. */
export interface WorkspaceData {
  selected: string[];
  search: string;
  variants: VariantState;
  values: Record<string, string>;
  paramsText: string;
  attachmentPaths: AttachmentPaths;
  /** The run budget in USD as typed; empty or absent is none. */
  budget?: string;
  cases: CaseTable;
  inputSource: InputSource;
  /** Ids of the checked rows. */
  selectedRows: string[];
  /** Samples per cell, 1–10. */
  repeat: number;
}

/** The test-case members of both saved forms; each is left out while it holds its default. */
export interface CasesMembers {
  testCases?: SavedCases;
  inputSource?: InputSource;
  selectedRows?: string[];
  repeat?: number;
}

/**
 * The table is kept once it has a row or a column of the user's own; columns that only mirror
 * the prompts' placeholders come back from the prompts.
 */
export function casesMembers(w: WorkspaceData, snapshot: readonly PromptVariant[]): CasesMembers {
  const names = new Set(
    variantNames(
      snapshot.map((v) => v.text),
      detectPlaceholders,
    ),
  );
  const keep = w.cases.rows.length > 0 || w.cases.columns.some((c) => !names.has(c));
  return {
    ...(keep ? { testCases: inlineCases(w.cases) } : {}),
    ...(w.inputSource !== 'values' ? { inputSource: w.inputSource } : {}),
    ...(w.selectedRows.length ? { selectedRows: [...w.selectedRows] } : {}),
    ...(w.repeat > 1 ? { repeat: w.repeat } : {}),
  };
}

/**
 * The test-case members of a saved form. A table kept in a file comes back with its columns
 * and no rows; the caller reads the rows from the file.
 */
export function casesOf(s: JsonObject): Pick<WorkspaceData, 'cases' | 'inputSource' | 'selectedRows' | 'repeat'> {
  const file = casesFileOf(s.testCases);
  const cases = tableOfSaved(s.testCases) ?? (file ? { columns: file.columns, rows: [] } : EMPTY_TABLE);
  return {
    cases,
    inputSource: inputSourceOf(s.inputSource),
    selectedRows: Array.isArray(s.selectedRows) ? s.selectedRows.filter((x): x is string => typeof x === 'string') : [],
    repeat: s.repeat === undefined ? 1 : clampRepeat(s.repeat),
  };
}

export interface RecentSessionPayload {
  prompt: string;
  placeholderValues: Record<string, string>;
  modelParameters: string;
  selectedModels: string[];
  modelSearch: string;
  promptVariants: PromptVariant[];
  activeVariantId: string;
  runBudget?: string;
  testCases?: SavedCases;
  inputSource?: InputSource;
  selectedRows?: string[];
  repeat?: number;
}

export function recentPayload(w: WorkspaceData, snapshot: PromptVariant[]): RecentSessionPayload {
  return {
    prompt: w.variants.editor,
    placeholderValues: w.values,
    modelParameters: w.paramsText,
    selectedModels: w.selected,
    modelSearch: w.search,
    promptVariants: snapshot,
    activeVariantId: w.variants.activeId,
    ...(w.budget?.trim() ? { runBudget: w.budget } : {}),
    ...casesMembers(w, snapshot),
  };
}

/** Applies each member only when it has the expected type; the selection is taken unfiltered. */
export function applyRecent(w: WorkspaceData, payload: unknown): WorkspaceData {
  if (!isJsonObject(payload)) return w;
  const next = { ...w, variants: { ...w.variants } };
  if (typeof payload.prompt === 'string') next.variants.editor = payload.prompt;
  if (isJsonObject(payload.placeholderValues)) next.values = textValues(payload.placeholderValues);
  if (typeof payload.modelParameters === 'string') next.paramsText = payload.modelParameters;
  if (Array.isArray(payload.selectedModels))
    next.selected = payload.selectedModels.filter((k): k is string => typeof k === 'string');
  if (typeof payload.modelSearch === 'string') next.search = payload.modelSearch;
  if (typeof payload.runBudget === 'string') next.budget = payload.runBudget;
  Object.assign(next, casesOf(payload));
  if (Array.isArray(payload.promptVariants) && payload.promptVariants.length) {
    const restored = restoreVariants(payload.promptVariants, payload.activeVariantId);
    if (restored) next.variants = restored;
  }
  return next;
}

function textValues(obj: JsonObject): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(obj)) out[k] = typeof v === 'string' ? v : JSON.stringify(v);
  return out;
}

export interface StudioState {
  selectedModels: Array<{ providerType: string; modelId: string }>;
  prompt: string;
  promptParameters: Record<string, string>;
  modelParameters: Json;
  modelSelectionState: { search: string };
  attachmentPaths: AttachmentPaths;
  promptVariants: PromptVariant[];
  activeVariantId: string;
  lastRunSnapshot?: Json;
  /** USD per run; absent when there is none. */
  runBudgetUsd?: number;
  testCases?: SavedCases;
  inputSource?: InputSource;
  selectedRows?: string[];
  repeat?: number;
}

export function cleanAttachmentPaths(paths: AttachmentPaths): AttachmentPaths {
  const out: AttachmentPaths = {};
  for (const [field, p] of Object.entries(paths)) {
    if (Array.isArray(p)) {
      const list = p.filter((x) => x.trim() !== '');
      if (list.length) out[field] = list;
    } else if (p.trim() !== '') {
      out[field] = p;
    }
  }
  return out;
}

/** Throws when the parameters text is not JSON; the caller reports it. */
export function buildStudioState(w: WorkspaceData, snapshot: PromptVariant[]): StudioState {
  return {
    selectedModels: w.selected.map((k) => {
      const { providerId, modelId } = parseModelKey(k);
      return { providerType: providerId, modelId };
    }),
    prompt: w.variants.editor,
    promptParameters: w.values,
    modelParameters: JSON.parse(w.paramsText.trim() ? w.paramsText : '{}') as Json,
    modelSelectionState: { search: w.search },
    attachmentPaths: cleanAttachmentPaths(w.attachmentPaths),
    promptVariants: snapshot,
    activeVariantId: w.variants.activeId,
    ...budgetMember(w.budget),
    ...casesMembers(w, snapshot),
  };
}

/** A budget that is a number of 0 or more is kept; text that is none is not. */
function budgetMember(text: string | undefined): { runBudgetUsd?: number } {
  const b = parseBudget(text);
  return 'value' in b && b.value !== null ? { runBudgetUsd: b.value } : {};
}

export function applyStudioState(state: unknown, saved: readonly SavedModel[]): WorkspaceData {
  const s = isJsonObject(state) ? state : {};
  const keys = (Array.isArray(s.selectedModels) ? s.selectedModels : [])
    .filter(isJsonObject)
    .filter((e) => typeof e.providerType === 'string' && typeof e.modelId === 'string')
    .map((e) => modelKey(e.providerType as string, e.modelId as string));
  const prompt = typeof s.prompt === 'string' ? s.prompt : '';
  const variants = restoreVariants(s.promptVariants, s.activeVariantId) ?? {
    variants: [{ id: 'v1', label: 'v1', text: prompt }],
    activeId: 'v1',
    editor: prompt,
  };
  const sel = isJsonObject(s.modelSelectionState) ? s.modelSelectionState.search : undefined;
  return {
    selected: filterStoredSelection(keys, saved),
    search: typeof sel === 'string' ? sel : '',
    variants,
    values: isJsonObject(s.promptParameters) ? textValues(s.promptParameters) : {},
    paramsText: JSON.stringify(s.modelParameters ?? {}, null, 2),
    attachmentPaths: isJsonObject(s.attachmentPaths) ? pathsOf(s.attachmentPaths) : {},
    budget: costOf(s.runBudgetUsd) !== undefined ? String(s.runBudgetUsd) : '',
    ...casesOf(s),
  };
}

function pathsOf(obj: JsonObject): AttachmentPaths {
  const out: AttachmentPaths = {};
  for (const [k, v] of Object.entries(obj)) {
    if (typeof v === 'string') out[k] = v;
    else if (Array.isArray(v)) out[k] = v.filter((x): x is string => typeof x === 'string');
  }
  return out;
}

/** True when Reset would lose nothing the user typed or picked, so no undo is offered. */
export function workspaceIsBlank(d: WorkspaceData, results: number): boolean {
  return (
    results === 0 &&
    d.selected.length === 0 &&
    !d.search.trim() &&
    !d.variants.editor.trim() &&
    Object.values(d.values).every((v) => !v.trim()) &&
    ['', '{}'].includes(d.paramsText.replace(/\s+/g, '')) &&
    Object.keys(d.attachmentPaths).length === 0 &&
    d.cases.rows.length === 0
  );
}
