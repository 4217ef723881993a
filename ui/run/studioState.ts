import { modelKey, parseModelKey } from '../lib/modelKey';
import { isJsonObject, type Json, type JsonObject, type SavedModel } from '../lib/types';
import { costOf, parseBudget } from './costs';
import { filterStoredSelection } from './selection';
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
    Object.keys(d.attachmentPaths).length === 0
  );
}
