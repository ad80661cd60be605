import { describe, expect, it } from 'vitest';
import { statusText, subjectOf, ticketArgs, waitingText } from './support';

describe('the support screens', () => {
  it.each([
    ['App crashes on start. It shows a white window.', 'App crashes on start'],
    ['?why', ''],
    ['Where are my ranks\nsince today', 'Where are my ranks'],
    ['x'.repeat(120), 'x'.repeat(90)],
    // Characters, not UTF-16 units: an emoji as the 90th character stays whole.
    ['x'.repeat(89) + '🌙🌙 and more', 'x'.repeat(89) + '🌙'],
    ['🌙'.repeat(100), '🌙'.repeat(90)],
    ['  Great app! Thanks', 'Great app'],
  ])('takes the subject of %j', (message, subject) => expect(subjectOf(message)).toBe(subject));

  it('sends the version and system only while the box is checked', () => {
    const base = { kind: 'idea', message: '  Dark icons please. ', version: '0.1.12', os: 'linux' };
    expect(ticketArgs({ ...base, technical: true })).toEqual({
      topic: 'idea',
      subject: 'Dark icons please',
      message: 'Dark icons please.',
      technical: 'Quorvix 0.1.12, linux',
    });
    expect('technical' in ticketArgs({ ...base, technical: false })).toBe(false);
  });

  it('counts the waiting messages and names the statuses', () => {
    expect(waitingText(1)).toBe('One message waits for the internet.');
    expect(waitingText(2)).toBe('2 messages wait for the internet.');
    expect(['answered', 'closed', 'open'].map(statusText)).toEqual(['Answered', 'Closed', 'Sent']);
  });
});
