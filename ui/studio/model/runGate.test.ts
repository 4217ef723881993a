import { describe, expect, it } from 'vitest';
import { BUDGET_ERROR, ZERO_BUDGET } from '../../run/costs';
import { gateRun, type GateInput } from './runGate';

const priced = { inputPricePerMTok: 1, outputPricePerMTok: 2 };
const base: GateInput = { budgetText: '', prompts: ['abcd'], params: {}, models: [priced] };
const many = { prompts: Array.from({ length: 6 }, () => 'abcd'), models: Array.from({ length: 9 }, () => priced) };

describe('before a run starts', () => {
  it.each<[string, Partial<GateInput>, unknown]>([
    ['no budget, few calls', {}, { go: null }],
    ['a budget', { budgetText: ' 0.5 ' }, { go: 0.5 }],
    [
      'a negative budget',
      { budgetText: '-1' },
      { refuse: { severity: 'error', summary: 'Budget', detail: BUDGET_ERROR } },
    ],
    [
      'a budget that is no number',
      { budgetText: 'x' },
      { refuse: { severity: 'error', summary: 'Budget', detail: BUDGET_ERROR } },
    ],
    ['a budget of 0', { budgetText: '0' }, { refuse: { severity: 'warn', summary: 'Budget', detail: ZERO_BUDGET } }],
    ['a budget of 0 on a run that refuses anyway', { budgetText: '0', prompts: undefined }, { go: 0 }],
    [
      'exactly 50 calls',
      { prompts: ['a', 'b', 'c', 'd', 'e'], models: Array.from({ length: 10 }, () => priced) },
      { go: null },
    ],
  ])('%s', (_, over, want) => {
    expect(gateRun({ ...base, ...over })).toEqual(want);
  });

  it('asks with the estimate above 50 calls and keeps the budget for the run', () => {
    const gate = gateRun({ ...base, ...many, budgetText: '2' });
    expect(gate).toEqual({
      confirm: 'About 54 calls, estimated $0.1106 (replies of up to 1024 tokens).',
      budget: 2,
    });
  });
});
