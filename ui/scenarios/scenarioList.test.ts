import { describe, expect, it } from 'vitest';
import {
  datedName,
  dialogName,
  filterScenarios,
  formOf,
  loadedDetail,
  parseTags,
  saveName,
  saveTooltip,
  toScenarioItems,
} from './scenarioList';

const NOW = new Date(2026, 0, 2, 3, 4, 5);
const items = toScenarioItems([
  { scenario_id: 'a', name: 'Alpha Test', description: 'first one', tags: ['x'], studio_state: {} },
  { scenario_id: 'b', name: 'Beta', description: null, tags: null, studio_state: null },
  { scenario_id: 'c', name: 'Gamma', description: 'third', tags: ['Marketing', 'EU launch'], studio_state: {} },
  { name: 'no id' },
  'junk',
]);

describe('scenario list', () => {
  it('keeps records with an id in order', () => {
    expect(items.map((s) => s.scenario_id)).toEqual(['a', 'b', 'c']);
    expect(items[1]).toEqual({ scenario_id: 'b', name: 'Beta', description: null, tags: [], studio_state: null });
  });

  it.each([
    ['', ['a', 'b', 'c']],
    ['  ALPHA ', ['a']],
    ['first', ['a']],
    ['beta', ['b']],
    ['x', ['a']],
    ['market', ['c']],
    [' eu LAUNCH', ['c']],
    ['zzz', []],
  ])('filter %j shows %j', (f, ids) => expect(filterScenarios(items, f).map((s) => s.scenario_id)).toEqual(ids));

  it('fills the form from a record', () => {
    expect(formOf({ ...items[0], tags: ['a', 'b c'] })).toEqual({
      name: 'Alpha Test',
      description: 'first one',
      tags: 'a, b c',
    });
    expect(formOf(items[1])).toEqual({ name: 'Beta', description: '', tags: '' });
  });
});

describe('names', () => {
  const long = 'p'.repeat(100);
  it.each([
    ['kept', 'prompt', 'kept'],
    ['', `  ${long}  `, 'p'.repeat(80)],
    ['  ', '   ', datedName(NOW)],
  ])('dialog opens with name %j / editor %j', (form, editor, out) => expect(dialogName(form, editor, NOW)).toBe(out));

  it.each([
    [' Mine ', 'prompt', false, 'Mine'],
    ['', 'prompt', false, datedName(NOW)],
    ['', '  prompt text ', true, 'prompt text'],
    ['', long, true, 'p'.repeat(80)],
    ['', '   ', true, datedName(NOW)],
  ])('save with name %j, editor %j, update %s → %j', (form, editor, update, out) =>
    expect(saveName(form, editor, update, NOW)).toBe(out),
  );

  it('dates the fallback name', () => expect(datedName(NOW)).toBe(`Scenario ${NOW.toLocaleString()}`));

  it.each([
    ['a, b ,, c,', ['a', 'b', 'c']],
    ['', []],
    [' , ', []],
  ])('tags %j', (t, out) => expect(parseTags(t)).toEqual(out));

  it.each([
    [true, true, 'Enter a prompt before saving'],
    [false, true, 'Save changes to the loaded scenario'],
    [false, false, 'Save as a new scenario'],
  ])('tooltip blank=%s loaded=%s', (blank, loaded, t) => expect(saveTooltip(blank, loaded)).toBe(t));

  it('quotes the loaded name typographically', () => expect(loadedDetail('Demo')).toBe('Loaded “Demo”.'));
});
