// Coach: improvement suggestions for the prompt as it stands.
import { filled, isObject, textOrUndefined, withoutEmpty, type JsonObject, type LabRequest } from './answer';

export const COACH_FAILED = 'Coach failed.';
export const COACH_NONE = 'No suggestions returned. Your prompt looks solid as-is.';
export const COACH_REVIEWING = 'Lab Assistant is reviewing this prompt…';

export interface CoachSuggestion {
  title?: string;
  rationale?: string;
  diff?: string;
  /** The rewritten prompt; only cards that have one can be applied. */
  prompt?: string;
}

/** Coach sends the first selected model key itself, not its label. */
export function coachRequest(editorText: string, selectedKeys: readonly string[]): LabRequest {
  return { operation: 'coach', input: withoutEmpty({ currentPrompt: editorText, currentModel: selectedKeys[0] }) };
}

export function coachSuggestions(result: JsonObject): CoachSuggestion[] {
  if (!Array.isArray(result.suggestions)) return [];
  return result.suggestions.filter(isObject).map((e) => {
    const s: CoachSuggestion = {};
    const title = textOrUndefined(e.title);
    const rationale = textOrUndefined(e.rationale);
    const diff = textOrUndefined(e.diff);
    const prompt = filled(e.suggestedEdit) ?? filled(e.rewrittenPrompt) ?? filled(e.prompt);
    if (title !== undefined) s.title = title;
    if (rationale !== undefined) s.rationale = rationale;
    if (diff !== undefined) s.diff = diff;
    if (prompt !== undefined) s.prompt = prompt;
    return s;
  });
}

export function coachCountLine(count: number): string {
  return `${count} suggestion${count === 1 ? '' : 's'}:`;
}
