import { isJsonObject } from '../lib/types';

export interface ScenarioItem {
  scenario_id: string;
  name: string;
  description: string | null;
  tags: string[];
  studio_state: unknown;
}

export interface ScenarioForm {
  name: string;
  description: string;
  tags: string;
}

export const EMPTY_FORM: ScenarioForm = { name: '', description: '', tags: '' };

/** Records without an id are dropped; the list keeps the store's order. */
export function toScenarioItems(list: unknown): ScenarioItem[] {
  if (!Array.isArray(list)) return [];
  return list.filter(isJsonObject).flatMap((r) =>
    typeof r.scenario_id === 'string'
      ? [
          {
            scenario_id: r.scenario_id,
            name: typeof r.name === 'string' ? r.name : '',
            description: typeof r.description === 'string' ? r.description : null,
            tags: Array.isArray(r.tags) ? r.tags.filter((t): t is string => typeof t === 'string') : [],
            studio_state: r.studio_state ?? null,
          },
        ]
      : [],
  );
}

/** Matches the name, the description or a tag. */
export function filterScenarios(items: readonly ScenarioItem[], filter: string): ScenarioItem[] {
  const f = filter.trim().toLowerCase();
  if (!f) return [...items];
  return items.filter(
    (s) =>
      s.name.toLowerCase().includes(f) ||
      (s.description ?? '').toLowerCase().includes(f) ||
      s.tags.some((t) => t.toLowerCase().includes(f)),
  );
}

export function promptName(editor: string): string {
  return editor.trim().slice(0, 80);
}

export function datedName(now: Date): string {
  return `Scenario ${now.toLocaleString()}`;
}

/** The name the dialog opens with. */
export function dialogName(formName: string, editor: string, now: Date): string {
  if (formName.trim()) return formName;
  return promptName(editor) || datedName(now);
}

/** The name a save stores. */
export function saveName(formName: string, editor: string, update: boolean, now: Date): string {
  const name = formName.trim() || (update ? promptName(editor) : '');
  return name || datedName(now);
}

export function parseTags(text: string): string[] {
  return text
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

export function formOf(s: ScenarioItem): ScenarioForm {
  return { name: s.name, description: s.description ?? '', tags: s.tags.join(', ') };
}

export function saveTooltip(editorBlank: boolean, loaded: boolean): string {
  if (editorBlank) return 'Enter a prompt before saving';
  return loaded ? 'Save changes to the loaded scenario' : 'Save as a new scenario';
}

export const loadedDetail = (name: string) => `Loaded “${name}”.`;
export const OUTPUTS_FAILED = 'Could not save some outputs to disk.';
export const outputsFailedDetail = (message: string) =>
  message ? `Could not save all outputs to disk: ${message}` : OUTPUTS_FAILED;
export const RESTORE_FAILED = 'Could not restore saved output files.';
