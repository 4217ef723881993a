// The lab's operations on one of the user's saved text models: our own
// instructions ask the model for the answer shapes the dialogs read from the
// cloud service, and the reply text is read back into such an answer.
import { parseModelKey } from '../../lib/modelKey';
import type { Json } from '../../lib/types';
import { isObject, type JsonObject } from './answer';
import { outcomeFromFailure, type LabAssistantOutcome } from './outcome';

export interface ChatMessage {
  role: 'system' | 'user';
  content: string;
}

const PREAMBLE =
  'You are the lab assistant of a prompt studio: you write and improve prompts for large language models. ' +
  'The user message holds the request as JSON. Answer with exactly one JSON object and nothing else: ' +
  'no prose before or after it, no code fences.';

/** Per operation: what to do with the request's members, and the JSON object to answer with. */
const TASKS = new Map<string, string>(
  Object.entries({
    metaprompt:
      'Write a prompt that performs the task in "taskDescription" for each model named in "targetModels", ' +
      'following "constraints" (tone, output format) when given. Answer as ' +
      '{"perModelPrompts": [{"modelCode": "<the model name exactly as in targetModels>", "prompt": "<the prompt>", ' +
      '"rationale": "<one or two sentences>"}]} with one entry per target model.',
    optimize:
      'Rewrite "currentPrompt" so that it works best on the model "toModel", optimising for the goals in ' +
      '"optimizeFor". Keep its intent and every {{placeholder}}. Answer as ' +
      '{"suggestedPrompt": "<the rewritten prompt>", "rationale": "<why>"}.',
    'optimize-for-cohort':
      'Rewrite "currentPrompt" into one prompt that works well on every model in "cohortModels", optimising ' +
      'for the goals in "optimizeFor". Keep its intent and every {{placeholder}}. Answer as ' +
      '{"unifiedPrompt": "<the rewritten prompt>", "rationale": "<why>"}.',
    refine:
      'Edit "currentPrompt" as little as needed to address "refinementNote" (the prompt runs on "currentModel" ' +
      'when one is named). Keep every {{placeholder}}. Answer as ' +
      '{"refinedPrompt": "<the edited prompt>", "rationale": "<what changed and why>"}.',
    coach:
      'Review "currentPrompt" (written for "currentModel" when one is named) and suggest up to five ' +
      'improvements. Answer as {"suggestions": [{"title": "<short title>", "rationale": "<why it helps>", ' +
      '"diff": "<the change in a few words>", "rewrittenPrompt": "<the whole prompt with this change applied>"}]}; ' +
      'an empty list when the prompt needs nothing.',
    'translate-syntax':
      'Rewrite "currentPrompt", written in the prompt style of the provider "fromProvider", into the prompt ' +
      'style that models of "toProvider" follow best (structure, tags, system/user split). Keep its meaning ' +
      'and every {{placeholder}}. Answer as {"translatedPrompt": "<the rewritten prompt>"}.',
    vary:
      'Produce one rewrite of "currentPrompt" for each entry of "variations", changed as its "instruction" ' +
      'says. Keep every {{placeholder}}. Answer as {"variants": [{"name": "<the entry\'s name>", ' +
      '"prompt": "<the rewritten prompt>", "rationale": "<one sentence>"}]}, in the order of "variations".',
  }),
);

/** The conversation sent to the model; null for an operation the dialogs do not run. */
export function labMessages(operation: string, input: JsonObject): ChatMessage[] | null {
  const task = TASKS.get(operation);
  if (!task) return null;
  return [
    { role: 'system', content: `${PREAMBLE}\n\n${task}` },
    { role: 'user', content: JSON.stringify(input, null, 2) },
  ];
}

function parse(text: string): { value: unknown } | null {
  try {
    return { value: JSON.parse(text) as unknown };
  } catch {
    return null;
  }
}

/**
 * The answer object in a model's reply. Models wrap JSON in code fences or a
 * sentence despite being told not to, so a reply that is not JSON is tried
 * once more between its outermost braces; anything that still is no object
 * reads as an empty answer, which each dialog reports with its own message.
 */
export function answerFromReply(text: string): JsonObject {
  const trimmed = text.trim();
  const start = trimmed.indexOf('{');
  const end = trimmed.lastIndexOf('}');
  const parsed = parse(trimmed) ?? (start >= 0 && end > start ? parse(trimmed.slice(start, end + 1)) : null);
  const found = parsed && isObject(parsed.value) ? parsed.value : {};
  // The service's envelope, when a model copies it.
  const keys = Object.keys(found);
  return keys.length === 1 && keys[0] === 'result' && isObject(found.result) ? found.result : found;
}

export interface ChatInvokeInput {
  providerId: string;
  modelId: string;
  messages: ChatMessage[];
  parameters: Json;
}

export interface LocalRunDeps {
  /** `chat_completion_invoke`: the reply text and its latency. */
  chat(input: ChatInvokeInput): Promise<{ text: string; latency_ms?: number }>;
}

export const UNKNOWN_OPERATION = 'This operation cannot run on a saved model.';

/** One operation on the saved model `key`, as an outcome the dialogs already understand. */
export async function runOnModel(
  deps: LocalRunDeps,
  key: string,
  operation: string,
  input: JsonObject,
): Promise<LabAssistantOutcome> {
  const messages = labMessages(operation, input);
  if (!messages) return { kind: 'error', message: UNKNOWN_OPERATION };
  let target;
  try {
    target = parseModelKey(key);
  } catch (e) {
    return outcomeFromFailure(e);
  }
  try {
    const reply = await deps.chat({ ...target, messages, parameters: {} });
    const out: LabAssistantOutcome = {
      kind: 'success',
      operation,
      result: answerFromReply(typeof reply.text === 'string' ? reply.text : ''),
    };
    if (typeof reply.latency_ms === 'number') out.latencyMs = reply.latency_ms;
    return out;
  } catch (e) {
    return outcomeFromFailure(e);
  }
}
