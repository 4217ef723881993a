import { describe, expect, it } from 'vitest';
import type { UploadSlot } from '../../lib/profiles';
import type { LocalFile } from '../../lib/types';
import { jobCell } from '../../run/runJob';
import { mergedValues, runCallCount } from '../../run/testCases';
import { collectUploads, falParams, planCalls, planPrompts, planRun, runKeyRefusal, type Plan } from './runPlan';

const v = (id: string, text: string) => ({ id, label: id, text });
const base = { selected: ['p::a'], snapshot: [v('v1', 'Hi {{who}}')], values: { who: 'Ann' }, paramsText: '{}' };

describe('run planning', () => {
  it.each([
    [{ selected: [] }, { severity: 'warn', summary: 'Models', detail: 'Select at least one model.' }],
    [{ snapshot: [v('v1', '  '), v('v2', '')] }, { severity: 'warn', summary: 'Prompt', detail: 'Enter a prompt.' }],
    [{ paramsText: '5' }, { severity: 'error', summary: 'Model parameters', detail: 'Must be a JSON object' }],
    [{ paramsText: 'null' }, { severity: 'error', summary: 'Model parameters', detail: 'Must be a JSON object' }],
  ])('stops on %j', (change, toast) => {
    expect(planRun({ ...base, ...change })).toEqual({ stop: toast });
  });

  it.each([
    [0, false, 'Select at least one model.'],
    [0, true, 'Select at least one model.'],
    [2, true, 'Enter a prompt.'],
    [2, false, undefined],
  ])('the run key with %i models and a blank editor (%s) is refused with %s', (models, blank, detail) => {
    expect(runKeyRefusal(models, blank)?.detail).toBe(detail);
    // The same toast the run itself shows.
    if (detail) {
      const stop = planRun({ ...base, selected: models ? base.selected : [], snapshot: [v('v1', '')] });
      expect('stop' in stop && stop.stop).toEqual(runKeyRefusal(models, blank));
    }
  });

  it('skips blank variants with a note and compiles the rest', () => {
    const out = planRun({
      ...base,
      snapshot: [v('v1', 'Hi {{who}}'), v('v2', ' '), v('v3', '{who}!')],
      paramsText: '',
    });
    const variants = [
      { id: 'v1', content: 'Hi Ann' },
      { id: 'v3', content: 'Ann!' },
    ];
    expect(out).toEqual({
      plan: { variants, params: {}, passes: [{ values: { who: 'Ann' }, prompts: variants }], repeat: 1 },
      notes: [
        {
          severity: 'warn',
          summary: 'Empty variants skipped',
          detail: '1 variant had no prompt text — running the populated ones only.',
        },
      ],
    });
  });

  it('passes an array of parameters as it is', () => {
    const out = planRun({ ...base, paramsText: '[]' });
    expect('plan' in out && out.plan.params).toEqual([]);
  });

  it('merges a row over the Values form: row cells win unless empty', () => {
    expect(
      mergedValues({ a: 'form', b: 'form', c: 'form' }, { id: 'r', values: { a: 'row', b: '', d: 'new' } }),
    ).toEqual({
      a: 'row',
      b: 'form',
      c: 'form',
      d: 'new',
    });
  });

  it('sends each variant per row, row cells over the Values form, once per sample', () => {
    const rows = [
      { id: 'r1', values: { topic: 'tea', tone: '' } },
      { id: 'r2', values: { topic: 'ice', tone: 'dry' } },
    ];
    const out = planRun({
      ...base,
      snapshot: [v('v1', '{{topic}}/{{tone}}'), v('v2', 'B {{topic}}')],
      values: { topic: 'x', tone: 'warm' },
      rows,
      repeat: 2,
    });
    const prompts = 'plan' in out ? planPrompts(out.plan) : [];
    expect(prompts).toEqual(['tea/warm', 'tea/warm', 'B tea', 'B tea', 'ice/dry', 'ice/dry', 'B ice', 'B ice']);
    expect(runCallCount(rows.length, 2, 1, 2)).toBe(prompts.length);
  });

  const planOf = (change: object): Plan => {
    const out = planRun({ ...base, ...change });
    if (!('plan' in out)) throw new Error('stopped');
    return out.plan;
  };

  it('orders cells row, variant, model, sample, each compiled with its row', () => {
    const plan = planOf({
      snapshot: [v('v1', 'Hi {{who}}'), v('v2', 'Bye {{who}} {{x}}')],
      selected: ['p::a', 'q::b'],
      values: { who: 'Form', x: 'X' },
      rows: [
        { id: 'r1', values: { who: 'Ann' } },
        { id: 'r2', values: { who: '', x: 'Y' } },
      ],
      repeat: 2,
    });
    const calls = planCalls(plan, ['p::a', 'q::b']);
    expect(calls.map((c) => `${c.job.rowId}/${c.job.variantId}/${c.job.key}/${c.job.sample}:${c.content}`)).toEqual([
      'r1/v1/p::a/0:Hi Ann',
      'r1/v1/p::a/1:Hi Ann',
      'r1/v1/q::b/0:Hi Ann',
      'r1/v1/q::b/1:Hi Ann',
      'r1/v2/p::a/0:Bye Ann X',
      'r1/v2/p::a/1:Bye Ann X',
      'r1/v2/q::b/0:Bye Ann X',
      'r1/v2/q::b/1:Bye Ann X',
      'r2/v1/p::a/0:Hi Form',
      'r2/v1/p::a/1:Hi Form',
      'r2/v1/q::b/0:Hi Form',
      'r2/v1/q::b/1:Hi Form',
      'r2/v2/p::a/0:Bye Form Y',
      'r2/v2/p::a/1:Bye Form Y',
      'r2/v2/q::b/0:Bye Form Y',
      'r2/v2/q::b/1:Bye Form Y',
    ]);
    expect(calls[8].job).toEqual({
      key: 'p::a',
      providerId: 'p',
      modelId: 'a',
      variantId: 'v1',
      status: 'running',
      rowId: 'r2',
      rowIndex: 1,
      rowValues: { who: 'Form', x: 'Y' },
      sample: 0,
    });
    // Rules of the cell read the same values as its prompt.
    expect(calls[8].values).toEqual({ who: 'Form', x: 'Y' });
    expect(new Set(calls.map((c) => jobCell(c.job))).size).toBe(calls.length);
    expect(planPrompts(plan)).toHaveLength(8);
  });

  it('runs the Values form once without rows or repeats, with no row or sample on the jobs', () => {
    const plan = planOf({ rows: [], repeat: 1 });
    const calls = planCalls(plan, ['p::a']);
    expect(calls).toEqual([
      {
        job: { key: 'p::a', providerId: 'p', modelId: 'a', variantId: 'v1', status: 'running' },
        content: 'Hi Ann',
        values: { who: 'Ann' },
      },
    ]);
    expect(planPrompts(plan)).toEqual(['Hi Ann']);
  });

  it.each([
    [undefined, 1],
    [0, 1],
    [3.7, 3],
    [99, 10],
    [Number.NaN, 1],
  ])('takes repeat %s as %i samples', (repeat, samples) => {
    const plan = planOf({ repeat });
    expect(plan.repeat).toBe(samples);
    expect(planCalls(plan, ['p::a'])).toHaveLength(samples);
    expect(planPrompts(plan)).toHaveLength(samples);
  });

  it('collects uploads in slot order and packs them for fal.ai', () => {
    const file = (name: string): LocalFile => ({ name, type: 'image/png', bytes: new Uint8Array([0]) });
    const slots = [{ fieldName: 'image' }, { fieldName: 'startImage' }] as UploadSlot[];
    const uploads = collectUploads(slots, { startImage: file('s.png'), image: [file('a.png')], stale: file('x') });
    expect(uploads.map(([f, x]) => `${f}:${x.name}`)).toEqual(['image:a.png', 'startImage:s.png']);
    expect(falParams({ seed: 1 }, uploads)).toEqual({
      seed: 1,
      input: { image: 'data:image/png;base64,AA==', start_image: 'data:image/png;base64,AA==' },
    });
  });
});
