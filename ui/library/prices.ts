import type { ModelRow } from '../lib/types';
import { parsePrice, priceField } from '../run/costs';

/** The two price fields of the saved-model dialog, as typed. */
export interface PriceFields {
  input: string;
  output: string;
}

/** The catalogue row's published prices for the fields, or nothing when the row has none. */
export function catalogPriceFields(rows: readonly ModelRow[], modelId: string | null): PriceFields | undefined {
  const row = modelId ? rows.find((r) => r.id === modelId) : undefined;
  if (!row || (row.inputPricePerMTok === undefined && row.outputPricePerMTok === undefined)) return undefined;
  return { input: priceField(row.inputPricePerMTok), output: priceField(row.outputPricePerMTok) };
}

/** The prices to save: empty fields are unknown (null); a bad field refuses the save. */
export function pricesToSave(
  f: PriceFields,
): { inputPricePerMTok: number | null; outputPricePerMTok: number | null } | { error: string } {
  const input = parsePrice(f.input);
  if ('error' in input) return input;
  const output = parsePrice(f.output);
  if ('error' in output) return output;
  return { inputPricePerMTok: input.value, outputPricePerMTok: output.value };
}
