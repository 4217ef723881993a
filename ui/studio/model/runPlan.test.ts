import { describe, expect, it } from 'vitest';
import type { UploadSlot } from '../../lib/profiles';
import type { LocalFile } from '../../lib/types';
import { collectUploads, falParams, planRun, runKeyRefusal } from './runPlan';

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
    expect(out).toEqual({
      plan: {
        variants: [
          { id: 'v1', content: 'Hi Ann' },
          { id: 'v3', content: 'Ann!' },
        ],
        params: {},
      },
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
