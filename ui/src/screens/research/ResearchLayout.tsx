// The frame every way of the research screen draws in: its layout, the keyword box, the props
// each way gets, and the own product as the app cards take it.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { SearchBox } from '../../kit';
import { AppHoverCard, PageLayout } from '../common';
import type { LibraryProduct } from './logic';

export interface WayProps {
  keyword: string;
  country: string;
  product: LibraryProduct | undefined;
  ask: (text: string) => void;
  pick: (country: string) => void;
  tabs: ReactNode;
}

// The own product as the app cards take it: the research screen has no shown product, so
// the cards are bound to the one the research is for.
export const cardProduct = (product: LibraryProduct | undefined) =>
  product as unknown as Parameters<typeof AppHoverCard>[0]['product'];

export function ResearchLayout(props: { right?: ReactNode; tabs: ReactNode; aside?: ReactNode; children?: ReactNode }) {
  return (
    <PageLayout
      title="Research"
      sub="Look up any keyword before you track it"
      right={props.right}
      tabs={props.tabs}
      aside={props.aside}
      asideLabel="Around this keyword"
    >
      <div className="d-research">{props.children}</div>
    </PageLayout>
  );
}

export function KeywordAsk({ keyword, ask, children }: { keyword: string; ask: (text: string) => void; children?: ReactNode }) {
  const [text, setText] = useState(keyword);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => setText(keyword), [keyword]);
  useEffect(() => {
    if (!keyword) input.current?.focus();
  }, []);
  return (
    <form
      className="d-research-ask"
      role="search"
      onSubmit={(e) => {
        e.preventDefault();
        if (text.trim()) ask(text);
      }}
    >
      <SearchBox size="lg" label="Keyword" placeholder="Type a keyword and press Enter" value={text} onChange={setText} inputRef={input} />
      {children}
    </form>
  );
}
