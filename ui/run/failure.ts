import { isJsonObject, type Json } from '../lib/types';

const SUMMARY_MAX = 200;
// "chat failed (429 Too Many Requests): body", and the same shape for fal and catalogue requests.
const STATUS_FAILURE = /^[a-z ]*failed \((\d{3})( [^)]*)?\): ([\s\S]*)$/i;
const TRANSPORT_FAILURE = /^error sending request for url \([^)]*\): ([\s\S]*)$/;
const HTML_BODY = /^\s*<(?:!doctype html|html|head|body|title)\b/i;

function oneLine(text: string): string {
  const line = text.replace(/\s+/g, ' ').trim();
  return line.length > SUMMARY_MAX ? line.slice(0, SUMMARY_MAX - 1).trimEnd() + '…' : line;
}

const nonBlank = (v: Json | undefined): v is string => typeof v === 'string' && v.trim() !== '';

/** A validation detail of fal's endpoints: `[{loc: ["body", "prompt"], msg: "field required"}]`. */
function detailText(detail: Json): string | undefined {
  if (nonBlank(detail)) return detail;
  if (!Array.isArray(detail)) return isJsonObject(detail) && nonBlank(detail.msg) ? detail.msg : undefined;
  const parts = detail.flatMap((d) => {
    if (!isJsonObject(d) || !nonBlank(d.msg)) return [];
    const loc = Array.isArray(d.loc) ? d.loc.filter((p) => p !== 'body').join('.') : '';
    return [loc ? `${loc}: ${d.msg}` : d.msg];
  });
  return parts.length ? parts.join('; ') : undefined;
}

/** The provider's own words in an error body, in the shapes the providers answer with. */
export function providerMessage(body: string): string | undefined {
  let parsed: Json;
  try {
    parsed = JSON.parse(body) as Json;
  } catch {
    // An excerpt cut short is no longer JSON; its first message member still reads.
    const m = /"(?:message|detail)"\s*:\s*"((?:[^"\\]|\\.)*)"/.exec(body);
    if (!m) return undefined;
    try {
      const text = JSON.parse(`"${m[1]}"`) as string;
      return text.trim() ? text : undefined;
    } catch {
      return undefined;
    }
  }
  if (Array.isArray(parsed) && parsed.length) parsed = parsed[0];
  if (!isJsonObject(parsed)) return undefined;
  const { error } = parsed;
  if (isJsonObject(error) && nonBlank(error.message)) return error.message;
  if (nonBlank(error)) return error;
  if (nonBlank(parsed.message)) return parsed.message;
  return parsed.detail === undefined ? undefined : detailText(parsed.detail);
}

/**
 * One line that says what went wrong, shown before the failure text itself; undefined when the
 * failure text is already one short line.
 */
export function failureSummary(error: string, provider: string): string | undefined {
  const status = STATUS_FAILURE.exec(error);
  if (status) {
    const [, code, reason = '', body] = status;
    const message = providerMessage(body);
    if (code === '429') return oneLine(`Rate limited by ${provider}` + (message ? `: ${message}` : ''));
    if (message) return oneLine(message);
    const plain = !HTML_BODY.test(body) && !/^\s*[[{]/.test(body) ? body.split('\n')[0].trim() : '';
    return oneLine(code + reason + (plain ? `: ${plain}` : ''));
  }
  const transport = TRANSPORT_FAILURE.exec(error);
  if (transport) return oneLine(`Could not reach ${provider}: ${transport[1]}`);
  const line = oneLine(error);
  return line === error ? undefined : line;
}
