// Variations: named rewrites along axes the user describes.
import { filled, isObject, textOrUndefined, withoutEmpty, type JsonObject, type LabRequest } from './answer';

export const MAX_VARIATIONS = 5;

export const VARIATIONS_EMPTY = 'Lab Assistant did not return any variants. Try rephrasing the instructions.';
export const VARIATIONS_FAILED = 'Failed to generate variations.';

export interface VariationRow {
  name: string;
  instruction: string;
}

export interface Variant {
  name: string;
  prompt: string;
  rationale?: string;
}

export const EMPTY_ROW: VariationRow = { name: '', instruction: '' };

export function isDescribed(row: VariationRow): boolean {
  return row.name.trim() !== '' && row.instruction.trim() !== '';
}

export function describedCount(rows: readonly VariationRow[]): number {
  return rows.filter(isDescribed).length;
}

export function describedLine(rows: readonly VariationRow[]): string {
  return `${describedCount(rows)} of ${MAX_VARIATIONS} variations described`;
}

/** "✨ Generate 2 variants", "✨ Generate 1 variant", and no count when nothing is described. */
export function generateLabel(count: number): string {
  return ['✨ Generate', count ? String(count) : '', count === 1 ? 'variant' : 'variants'].filter(Boolean).join(' ');
}

export function variationsReady(editorText: string, rows: readonly VariationRow[], busy: boolean): boolean {
  return editorText.trim() !== '' && describedCount(rows) > 0 && !busy;
}

export function addRow(rows: readonly VariationRow[]): VariationRow[] {
  return rows.length >= MAX_VARIATIONS ? [...rows] : [...rows, { ...EMPTY_ROW }];
}

export function removeRow(rows: readonly VariationRow[], index: number): VariationRow[] {
  return rows.length <= 1 ? [...rows] : rows.filter((_, i) => i !== index);
}

export function addTooltip(rows: readonly VariationRow[]): string {
  return rows.length >= MAX_VARIATIONS ? `Max ${MAX_VARIATIONS} variations per generation` : 'Add another variation';
}

export function removeTooltip(rows: readonly VariationRow[]): string {
  return rows.length <= 1 ? 'At least one variation is required' : 'Remove this variation';
}

/** Only described rows are sent; Variations sends the first model key itself, trimmed. */
export function variationsRequest(
  editorText: string,
  rows: readonly VariationRow[],
  selectedKeys: readonly string[],
): LabRequest {
  const model = selectedKeys[0]?.trim();
  return {
    operation: 'vary',
    input: withoutEmpty({
      currentPrompt: editorText,
      variations: rows.filter(isDescribed).map((r) => ({ name: r.name.trim(), instruction: r.instruction.trim() })),
      currentModel: model ? model : undefined,
    }),
  };
}

function variant(name: unknown, e: JsonObject): Variant | null {
  const n = filled(name);
  const prompt = filled(e.prompt);
  if (!n || !prompt) return null;
  const rationale = textOrUndefined(e.rationale);
  return rationale === undefined ? { name: n, prompt } : { name: n, prompt, rationale };
}

export function variationsAnswer(result: JsonObject): Variant[] {
  const [list, nameKey] = Array.isArray(result.variants)
    ? [result.variants, 'name']
    : Array.isArray(result.perModelPrompts)
      ? [result.perModelPrompts, 'modelCode']
      : [[], 'name'];
  return list.flatMap((e: unknown) => {
    const v = isObject(e) ? variant(e[nameKey], e) : null;
    return v ? [v] : [];
  });
}
