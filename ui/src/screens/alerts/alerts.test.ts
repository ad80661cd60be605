import { describe, expect, it } from 'vitest';
import { alertRules, channelList, choicesOf, codeDigits, ruleOf, usable } from './alerts';

const rule = (id: string) => alertRules.find((r) => r.id === id)!;

describe('the alerts screen', () => {
  it('adds a stored value that is no choice under its bare number', () => {
    expect(choicesOf(rule('top'), 15).map((c) => c.label)).toEqual([
      'First place', 'Top 3', 'Top 5', 'Top 10', 'Top 20', 'Top 50', '15',
    ]);
    expect(choicesOf(rule('top'), 10)).toHaveLength(6);
    expect(choicesOf(rule('chart'), 0)).toEqual([]);
    expect(choicesOf(rule('rating'), 0.1).map((c) => c.label)).toContain('By 0.1 or more');
  });

  it.each([
    ['123 456', '123456'],
    ['123-456', '123456'],
    ['12345', null],
    ['1234567', null],
  ])('reads the code %j as %j', (text, digits) => expect(codeDigits(text)).toBe(digits));

  it('uses a channel only when it is this computer or confirmed', () => {
    const channels = channelList({ channels: [{ id: 1, kind: 'email', confirmed: false, label: 'a@b.c' }] });
    expect(usable('computer', channels)).toBe(true);
    expect(usable('email', channels)).toBe(false);
    expect(usable('email', channelList([{ id: 1, kind: 'email', confirmed: true, label: 'a@b.c' }]))).toBe(true);
    expect(channelList(null)).toEqual([]);
  });

  it('counts a missing rule as everything off', () => {
    expect(ruleOf(undefined, 'top')).toEqual({ value: 0, computer: false, email: false, telegram: false });
    expect(ruleOf({ top: { value: 5, email: true } }, 'top')).toEqual({ value: 5, computer: false, email: true, telegram: false });
  });
});
