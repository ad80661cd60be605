// The user's conversations with support: the list of tickets, one ticket's messages with a
// reply line, and a form for a new message.
import { useParams } from '@tanstack/react-router';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { callEngine, engineMutation, engineQuery, errorText, type Outbox, type SentTicket } from '../../engine';
import { Button, Checkbox, EmptyState, IconButton, TextArea, dayText } from '../../kit';
import { bootData, navigate, relativeDay } from '../../state';
import { Chip, PageLayout } from '../common';
import { statusText, ticketArgs, ticketKinds, waitingText } from './support';

interface Message {
  id: string | number;
  from: string;
  at: number | string;
  body: string;
}
export interface Ticket {
  id: string;
  subject: string;
  status: string;
  unread: boolean;
  updatedAt: number | string;
  messages: Message[];
}

export function SupportScreen() {
  const { id } = useParams({ strict: false }) as { id?: string };
  const tickets = engineQuery<{ tickets: Ticket[] }>('tickets', { fresh: true });
  const list = tickets.data?.tickets ?? [];
  const selected = id && id !== 'new' ? list.find((t) => t.id === id) : undefined;
  let right: React.ReactNode;
  if (selected) right = <TicketThread key={selected.id} ticket={selected} />;
  else if (id && id !== 'new' && !tickets.isLoading)
    right = <EmptyState icon="chat-circle" title="This message is not here" />;
  else right = <NewTicket onSent={(sent) => sent && navigate('/support')} />;
  return (
    <PageLayout
      title="Support"
      sub="A person reads every message"
      right={
        <Button icon="plus" onClick={() => navigate('/support/new')}>
          New message
        </Button>
      }
    >
      <div className="d-settings">
        <nav className="d-settings-nav d-support-nav" aria-label="Your messages">
          <button
            type="button"
            className="d-settings-nav-item d-support-item"
            aria-current={selected ? undefined : 'page'}
            onClick={() => navigate('/support/new')}
          >
            <b>New message</b>
            <small>{ticketKinds.map((k) => k.label).join(', ')}</small>
          </button>
          {tickets.error && <small className="d-failure">{errorText(tickets.error)}</small>}
          {list.map((t) => (
            <button
              key={t.id}
              type="button"
              className="d-settings-nav-item d-support-item"
              aria-current={selected?.id === t.id ? 'page' : undefined}
              onClick={() => navigate(`/support/${t.id}`)}
            >
              <span className="d-support-subject">
                <b>{t.subject}</b>
                {t.unread && <i className="d-dot" aria-label="New answer" role="img" />}
              </span>
              <small>
                {statusText(t.status)} {relativeDay(t.updatedAt)}
              </small>
            </button>
          ))}
        </nav>
        <div className="d-settings-scroll">{right}</div>
      </div>
    </PageLayout>
  );
}

function NewTicket({ onSent }: { onSent: (sent: boolean) => void }) {
  const boot = bootData();
  const [kind, setKind] = useState('problem');
  const [message, setMessage] = useState('');
  const [technical, setTechnical] = useState(true);
  const { data: outbox } = engineQuery<Outbox>('outbox');
  const send = engineMutation<SentTicket>('ticket.new', {
    refresh: ['tickets', 'outbox'],
    done: (a) => (a.sent ? 'Sent. The answer comes here and by email.' : 'Saved. It goes out when you are online.'),
    onDone: (a) => {
      setMessage('');
      onSent(a.sent);
    },
  });
  const ready = message.trim().length >= 3;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (ready && !send.running) send.run(ticketArgs({ kind, message, technical, version: boot.version, os: boot.os }));
  };
  return (
    <div className="d-support-new">
      <h2 className="t-heading-h3">How can we help?</h2>
      <form className="d-settings-form" onSubmit={submit}>
        <div className="a-row">
          {ticketKinds.map((k) => (
            <Chip key={k.id} icon={false} on={kind === k.id} onClick={() => setKind(k.id)}>
              {k.label}
            </Chip>
          ))}
        </div>
        <TextArea
          label="Your message"
          hideLabel
          maxLength={4000}
          autoFocus
          rows={8}
          placeholder="What happened, and what did you expect?"
          value={message}
          onChange={(e) => setMessage(e.target.value)}
        />
        <Checkbox checked={technical} onChange={setTechnical} label="Send the app version and the system" />
        <small className="d-muted">Your apps, keywords and notes are not sent.</small>
        <small className="d-muted">We answer here</small>
        {outbox && outbox.waiting > 0 && <small className="d-muted">{waitingText(outbox.waiting)}</small>}
        <Button kind="main" size="lg" block type="submit" icon="paper-plane-tilt" disabled={!ready} loading={send.running}>
          Send
        </Button>
      </form>
    </div>
  );
}

function TicketThread({ ticket }: { ticket: Ticket }) {
  const [reply, setReply] = useState('');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ticket.unread) void callEngine('tickets.read', {}).catch(() => undefined);
  }, [ticket.unread]);
  const close = engineMutation('ticket.close', {
    refresh: ['tickets'],
    done: 'Closed. Write back any time to open it again.',
  });
  const answer = engineMutation<SentTicket>('ticket.reply', {
    refresh: ['tickets'],
    done: (a) => (a.sent === false ? 'Saved. It goes out when you are online.' : null),
    onDone: () => setReply(''),
  });
  const sendReply = () => {
    const text = reply.trim();
    if (text) answer.run({ id: ticket.id, message: text });
  };
  const last = ticket.messages[ticket.messages.length - 1];
  const count = ticket.messages.length;
  return (
    <div className="d-support-thread">
      <header>
        <h2 className="t-heading-h3">{ticket.subject}</h2>
        <small className="d-muted">
          {count === 1 ? '1 message' : `${count} messages`}
          {ticket.status === 'closed' ? ', closed' : ''}
        </small>
      </header>
      {ticket.messages.map((m) => (
        <div key={m.id} className={m.from === 'support' ? 'd-bubble d-bubble-ours' : 'd-bubble'}>
          <small className="d-muted">
            {m.from === 'support' ? 'Quorvix' : 'You'}, {dayText(m.at, Date.now(), true)}
          </small>
          <p>{m.body}</p>
        </div>
      ))}
      {last?.from === 'support' && ticket.status !== 'closed' && (
        <div className="d-settings-box">
          <b>Did this solve it?</b>
          <div className="a-row">
            <Button icon="check" loading={close.running} onClick={() => close.run({ id: ticket.id })}>
              Yes, close it
            </Button>
            <Button onClick={() => field.current?.focus()}>Not yet</Button>
          </div>
        </div>
      )}
      <div className="d-support-reply">
        <input
          id="reply"
          ref={field}
          className="a-inputbox a-inputbox-md"
          aria-label="Write back"
          placeholder="Write back"
          maxLength={4000}
          value={reply}
          onChange={(e) => setReply(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              sendReply();
            }
          }}
        />
        <IconButton
          label="Send"
          icon="paper-plane-tilt"
          kind="main"
          disabled={!reply.trim() || answer.running}
          onClick={sendReply}
        />
      </div>
    </div>
  );
}
