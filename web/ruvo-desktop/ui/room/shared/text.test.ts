import { describe, expect, it } from 'vitest';
import { explain, initial } from './text';
import { normaliseCode } from '../home/create-join';
import { retryDelayMs } from '../in-room/visit';

describe('explain', () => {
  it.each([
    ['not-found', 'Não encontramos essa sala. Confira o código.'],
    ['signed-out', 'Sua sessão terminou. Entre de novo.'],
    ['refresh-failed', 'Não foi possível renovar sua sessão. Entre de novo.'],
    ['unauthenticated', 'Sua sessão não foi aceita. Entre de novo.'],
    ['timeout', 'O login não foi concluído a tempo. Tente de novo.'],
    ['too-many-rooms', 'Você criou muitas salas na última hora. Tente daqui a pouco.'],
    ['http-404', 'Algo deu errado (http-404).'],
    ['error sending request for url (http://127.0.0.1:8787/v1/rooms)', 'Sem conexão com o servidor de salas.'],
    ['failed to lookup address: DNS error', 'Sem conexão com o servidor de salas.'],
    ['Failed to fetch', 'Sem conexão com o servidor de salas.'],
    ['ECONNREFUSED', 'Sem conexão com o servidor de salas.'],
    ['operation timed out', 'Sem conexão com o servidor de salas.'],
    ['could not Connect', 'Sem conexão com o servidor de salas.'],
    // Only the table's own words: inherited names of a plain object are not failure words.
    ['toString', 'Algo deu errado (toString).'],
    ['', 'Algo deu errado ().'],
  ])('%s', (word, text) => expect(explain(word)).toBe(text));
});

it.each([
  ['  ana', 'A'],
  ['émile', 'É'],
  ['', '?'],
  ['   ', '?'],
  ['😀 smile', '😀'],
])('initial of %j is %j', (name, letter) => expect(initial(name)).toBe(letter));

it.each([
  ['abcd-efgh', 'ABCDEFGH'],
  [' k7mp 2xq9 ', 'K7MP2XQ9'],
  ['abc', null],
  ['abcdefghi', null],
  ['ÀBCDEFGH', null],
])('the join code %j becomes %j', (typed, code) => expect(normaliseCode(typed)).toBe(code));

describe('reconnection waits', () => {
  it('grow from half a second to eight, each spread by a fifth either way', () => {
    const bounds = [500, 1000, 2000, 4000, 8000, 8000, 8000];
    bounds.forEach((base, attempts) => {
      expect(retryDelayMs(attempts, 0)).toBeCloseTo(base * 0.8);
      expect(retryDelayMs(attempts, 0.999999)).toBeCloseTo(base * 1.2, 2);
    });
    expect(retryDelayMs(40, 0.5)).toBe(8000);
  });
});
