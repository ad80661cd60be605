// What the support screens compute, apart from drawing.
import { firstChars } from '../../state/common';

export const ticketKinds = [
  { id: 'problem', label: 'Problem' },
  { id: 'question', label: 'Question' },
  { id: 'idea', label: 'Idea' },
];

// The first sentence of the message, at most 90 characters.
export function subjectOf(message: string): string {
  return firstChars(message.trim().split(/[.\n!?]/)[0], 90);
}

export function ticketArgs(o: { kind: string; message: string; technical: boolean; version: string; os: string }) {
  const message = o.message.trim();
  return {
    topic: o.kind,
    subject: subjectOf(message),
    message,
    ...(o.technical ? { technical: `Quorvix ${o.version}, ${o.os}` } : {}),
  };
}

export function waitingText(count: number): string {
  return `${count === 1 ? 'One message waits' : `${count} messages wait`} for the internet.`;
}

export function statusText(status: string): string {
  return status === 'answered' ? 'Answered' : status === 'closed' ? 'Closed' : 'Sent';
}
