import { describe, expect, it } from 'vitest';
import { PRICE_ERROR } from '../run/costs';
import { catalogPriceFields, pricesToSave } from './prices';

describe('saved-model prices', () => {
  const rows = [
    { id: 'a', name: 'A', inputPricePerMTok: 0.15, outputPricePerMTok: 0.6 },
    { id: 'b', name: 'B' },
    { id: 'c', name: 'C', inputPricePerMTok: 0 },
  ];

  it.each([
    ['a', { input: '0.15', output: '0.6' }],
    ['b', undefined],
    ['c', { input: '0', output: '' }],
    ['missing', undefined],
    [null, undefined],
  ])('the catalogue fills the fields of %s with %j', (id, want) => {
    expect(catalogPriceFields(rows, id)).toEqual(want);
  });

  it.each([
    [
      { input: '', output: '' },
      { inputPricePerMTok: null, outputPricePerMTok: null },
    ],
    [
      { input: '3', output: ' 15 ' },
      { inputPricePerMTok: 3, outputPricePerMTok: 15 },
    ],
    [
      { input: '3', output: '' },
      { inputPricePerMTok: 3, outputPricePerMTok: null },
    ],
    [{ input: '-3', output: '15' }, { error: PRICE_ERROR }],
    [{ input: '3', output: 'cheap' }, { error: PRICE_ERROR }],
  ])('fields %j are saved as %j', (fields, want) => {
    expect(pricesToSave(fields)).toEqual(want);
  });
});
