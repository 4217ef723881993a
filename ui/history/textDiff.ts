/** A run of text that both sides share, or that only one side has. */
export interface DiffPart {
  kind: 'same' | 'removed' | 'added';
  text: string;
}

/**
 * Past this many table cells (tokens of one side times the other's, after the shared start and
 * end are set aside) the word table would cost too much time and memory; lines are compared
 * instead, and past that the middle is shown as replaced whole.
 */
export const MAX_CELLS = 2_000_000;

/** Words and the white space between them, so the parts join back into the exact texts. */
export function words(text: string): string[] {
  return text.match(/\s+|[^\s]+/g) ?? [];
}

function lines(text: string): string[] {
  return text.match(/[^\n]*\n|[^\n]+$/g) ?? [];
}

function push(out: DiffPart[], kind: DiffPart['kind'], text: string) {
  if (!text) return;
  const last = out[out.length - 1];
  if (last?.kind === kind) last.text += text;
  else out.push({ kind, text });
}

/** Longest common subsequence of two token lists, walked from the start. */
function lcs(a: readonly string[], b: readonly string[], out: DiffPart[]) {
  const n = a.length;
  const m = b.length;
  // lengths[i][j]: the common length of a[i..] and b[j..], one flat row-major table.
  const width = m + 1;
  const lengths = new Uint32Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lengths[i * width + j] =
        a[i] === b[j]
          ? lengths[(i + 1) * width + j + 1] + 1
          : Math.max(lengths[(i + 1) * width + j], lengths[i * width + j + 1]);
    }
  }
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (a[i] === b[j]) {
      push(out, 'same', a[i]);
      i++;
      j++;
    } else if (lengths[(i + 1) * width + j] >= lengths[i * width + j + 1]) {
      push(out, 'removed', a[i++]);
    } else {
      push(out, 'added', b[j++]);
    }
  }
  while (i < n) push(out, 'removed', a[i++]);
  while (j < m) push(out, 'added', b[j++]);
}

function diffTokens(
  a: readonly string[],
  b: readonly string[],
  out: DiffPart[],
  fallback?: (a: string, b: string) => void,
) {
  let start = 0;
  while (start < a.length && start < b.length && a[start] === b[start]) start++;
  let endA = a.length;
  let endB = b.length;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  push(out, 'same', a.slice(0, start).join(''));
  const midA = a.slice(start, endA);
  const midB = b.slice(start, endB);
  if ((midA.length + 1) * (midB.length + 1) <= MAX_CELLS) lcs(midA, midB, out);
  else if (fallback) fallback(midA.join(''), midB.join(''));
  else {
    push(out, 'removed', midA.join(''));
    push(out, 'added', midB.join(''));
  }
  push(out, 'same', a.slice(endA).join(''));
}

/**
 * The word-level differences between `before` and `after`: joining the parts that are not
 * "added" gives `before`, joining those that are not "removed" gives `after`. Long texts fall
 * back to whole lines.
 */
export function diffWords(before: string, after: string): DiffPart[] {
  const out: DiffPart[] = [];
  diffTokens(words(before), words(after), out, (a, b) => diffTokens(lines(a), lines(b), out));
  return out;
}

/** What one side shows: its own text, with what the other side lacks marked. */
export function sideOf(parts: readonly DiffPart[], side: 'before' | 'after'): DiffPart[] {
  const hidden = side === 'before' ? 'added' : 'removed';
  return parts.filter((p) => p.kind !== hidden);
}
