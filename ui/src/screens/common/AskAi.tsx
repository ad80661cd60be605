// Ready questions for an outside AI: store page summaries opened in a chat in the browser,
// and questions about the user's own numbers copied for an AI connected to the program.
import { useRef, useState } from 'react';
import { BrandIcon, Button, Icon, Popover, TextField, agoText, classNames, useToast } from '../../kit';
import { ShellCommands, engineQuery } from '../../engine';
import { countryNames, navigate, productView, rankOf, storeLink, usingPrefix, type RankState, type StoreApp } from '../../state';
import { aiChats, chatAddress, questionsFor, summaryQuestion, type AiChat } from './aiQuestions';

export function useOpenAiChat() {
  const toast = useToast();
  return (chat: AiChat, question: string) => {
    // The chat may open without the question: the clipboard holds it then.
    void navigator.clipboard?.writeText(question).catch(() => undefined);
    void ShellCommands.open(chatAddress(chat, question));
    toast({ text: `Opening ${chat.name}. The question is copied too: paste it if the page opens empty.`, icon: 'copy' });
  };
}

export function SummarizeLinks({ app, country, long }: { app: StoreApp & { name?: string }; country: string; long?: boolean }) {
  const open = useOpenAiChat();
  return (
    <div className="d-summarize">
      <span className="a-soft">{long ? 'Summarize with' : 'Summarize'}</span>
      {aiChats.map((chat) => (
        <button
          key={chat.name}
          type="button"
          className="a-btn a-btn-ghost a-btn-sm a-btn-square"
          title={`Ask ${chat.name} in your browser`}
          aria-label={`Summarize with ${chat.name}`}
          onClick={() => open(chat, summaryQuestion([app.name ?? ''], [storeLink(app, country)], true))}
        >
          <BrandIcon name={chat.brand} size={15} />
        </button>
      ))}
    </div>
  );
}

interface AskProduct {
  id: number;
  name: string;
  countries: string[];
  ios: (StoreApp & { id: number }) | null;
  play: (StoreApp & { id: number }) | null;
}

export interface AskCompetitor {
  name: string;
  ios?: StoreApp | null;
  play?: StoreApp | null;
}

export interface AiConnection {
  last: { client: string; text: string; at: number } | null;
}

export function AskAi({
  product,
  competitors,
  page = 'summary',
}: {
  product: AskProduct;
  competitors?: readonly AskCompetitor[];
  page?: string;
}) {
  const [open, setOpen] = useState(false);
  const anchor = useRef<HTMLButtonElement>(null);
  return (
    <>
      <button
        ref={anchor}
        type="button"
        className="a-btn a-btn-plain a-btn-md d-askai"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="d-askai-marks" aria-hidden>
          {aiChats.map((c) => (
            <BrandIcon key={c.name} name={c.brand} size={15} />
          ))}
        </span>
        <span>Ask your AI</span>
        <Icon name="caret-down" size={12} className="a-soft" />
      </button>
      <Popover anchor={anchor} open={open} onClose={() => setOpen(false)} align="end" width={440} label="Ask your AI">
        <AskAiPanel product={product} competitors={competitors} page={page} close={() => setOpen(false)} />
      </Popover>
    </>
  );
}

function AskAiPanel({
  product,
  competitors,
  page,
  close,
}: {
  product: AskProduct;
  competitors?: readonly AskCompetitor[];
  page: string;
  close: () => void;
}) {
  const toast = useToast();
  const openChat = useOpenAiChat();
  const names = countryNames();
  const { country } = productView(product as never);
  const countryName = names.name(country);
  const ai = engineQuery<AiConnection>('ai');
  const keywords = engineQuery<{ rows: { country: string; rank: RankState }[] }>(
    'keywords',
    { product: product.id },
    { enabled: page === 'keywords' },
  );
  const [own, setOwn] = useState('');

  const summarised = competitors?.length
    ? competitors.flatMap((c) => [c.ios, c.play]).filter((a): a is StoreApp => !!a)
    : [product.ios, product.play].filter((a): a is StoreApp & { id: number } => !!a);
  const summaryName = competitors?.[0]?.name ?? product.name;
  const rows = keywords.data?.rows.filter((r) => r.country === country);
  const numbers = page === 'keywords' && rows ? { tracked: rows.length, ranked: rows.filter((r) => rankOf(r.rank) !== undefined).length } : null;
  const questions = questionsFor(page, product.name, countryName, competitors?.[0]?.name, numbers);

  const copy = (text: string) => {
    void navigator.clipboard?.writeText(text).catch(() => undefined);
    close();
    toast({ text: 'Copied. Paste it to your AI.', icon: 'copy' });
  };
  const last = ai.data?.last ?? null;

  return (
    <div className="d-askai-panel">
      {summarised.length > 0 && (
        <>
          <h3 className="t-heading-h5">{`Summarize ${summaryName}`}</h3>
          <div className="d-askai-chats">
            {aiChats.map((chat) => (
              <Button
                key={chat.name}
                brand={chat.brand}
                onClick={() => {
                  close();
                  openChat(chat, summaryQuestion([summaryName], summarised.map((a) => storeLink(a, country)), true));
                }}
              >
                {chat.name}
              </Button>
            ))}
          </div>
          <p className="d-hint">Opens your browser with a ready question, and copies it too. Only the public store link is in it.</p>
          <hr className="d-divider" />
        </>
      )}
      <h3 className="t-heading-h5">Ask with your own numbers</h3>
      <p className="d-hint">
        A connected AI reads your keywords, ranks and reviews. Copy a question and paste it there: it starts with “Using
        Quorvix”, so the AI knows where to look.
      </p>
      <div className="d-askai-questions">
        {questions.map((q) => (
          <button key={q} type="button" className="d-askai-question" onClick={() => copy(usingPrefix(q))}>
            <span>{q}</span>
            <Icon name="copy" size={14} className="a-soft" />
          </button>
        ))}
      </div>
      <form
        className="d-askai-own"
        onSubmit={(e) => {
          e.preventDefault();
          const text = own.trim();
          if (!text) return;
          copy(`About ${product.name} in ${countryName}, using Quorvix: ${text}`);
          setOwn('');
        }}
      >
        <TextField
          label="Ask something else"
          hideLabel
          size="sm"
          className="d-grow"
          placeholder="Ask something else"
          value={own}
          onChange={(e) => setOwn(e.target.value)}
        />
        <Button type="submit" size="sm" icon="copy" disabled={own.trim() === ''}>
          Copy the question
        </Button>
      </form>
      <hr className="d-divider" />
      <div className="d-askai-foot">
        <Icon name="plugs-connected" size={16} className={classNames(last && 'd-connected')} />
        <span>{last ? `${last.client} ${last.text}, ${agoText(last.at * 1000)}` : 'No AI connected yet'}</span>
        <Button
          size="sm"
          onClick={() => {
            close();
            navigate('/settings/ai');
          }}
        >
          {last ? 'Settings' : 'Connect your AI'}
        </Button>
      </div>
    </div>
  );
}
