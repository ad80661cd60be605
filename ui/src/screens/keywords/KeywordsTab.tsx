import { useSearch } from '@tanstack/react-router';
import { useCallback, useRef, useState, type ReactNode } from 'react';
import {
  engineMutation,
  engineQuery,
  engineQueryOptions,
  queryCache,
  ShellCommands,
  type ExportFile,
} from '../../engine';
import { Button, type VirtualTableHandle } from '../../kit';
import { dialogState, onExport, productView, type Product } from '../../state';
import { ProductPage, type PageProduct } from '../common/ProductPage';
import type { KeywordTable } from './logic';
import { KeywordPanel } from './KeywordPanel';
import { BothStoresKeywords, PlayKeywords } from './PlayKeywords';
import { KeywordsTable } from './KeywordsTable';
import { NoKeywordsYet } from './NoKeywordsYet';

// Asks for the answer as soon as the tab starts drawing: the query itself asks only once the
// whole frame around the table is in the page. The query then waits for this very request.
function useAskedFirst(method: string, args: Record<string, unknown>) {
  const asked = useRef<string | null>(null);
  const key = JSON.stringify(args);
  if (asked.current !== key) {
    asked.current = key;
    void queryCache.prefetchQuery(engineQueryOptions(method, args));
  }
}

export function KeywordsTab({ product }: { product: Product }) {
  const view = productView(product);
  const { country, platform } = view;
  const args = { product: product.id, country, platform };
  useAskedFirst('keywords', args);
  const list = engineQuery<KeywordTable>('keywords', args, { staleTime: 0 });
  const search = useSearch({ strict: false }) as { q?: string };
  const [opened, setOpened] = useState<number | null | undefined>(undefined);
  const table = useRef<VirtualTableHandle>(null);
  // A failed export shows no message.
  const exporter = engineMutation<ExportFile>('export.keywords', {
    quiet: true,
    onDone: (file) => void ShellCommands.saveText(file.name, file.text).catch(() => undefined),
  });
  const runExport = useCallback(() => exporter.run(args), [product.id, country, platform]);
  onExport(runExport);

  const data = list.data;
  const appStoreAlone = !view.both && view.stores[0] !== 'play';
  const rows = data?.rows ?? [];
  const openRow =
    opened === undefined ? rows.find((r) => String(r.queryId) === search.q) : rows.find((r) => r.id === opened);
  const panel =
    appStoreAlone && openRow && data ? (
      <KeywordPanel
        product={product}
        row={openRow}
        tags={data.tags}
        onClose={() => {
          setOpened(null);
          // The focus goes back to the row the panel was about, not to the page's start.
          table.current?.focusRow(openRow.id);
        }}
      />
    ) : undefined;

  let body: ReactNode = null;
  if (data && rows.length === 0) body = <NoKeywordsYet product={product} country={country} />;
  else if (data && view.both) body = <BothStoresKeywords product={product} list={data} country={country} />;
  else if (data && view.stores[0] === 'play') body = <PlayKeywords product={product} list={data} country={country} />;
  else if (data)
    body = (
      <KeywordsTable
        key={`${country}-${platform}`}
        ref={table}
        product={product}
        list={data}
        active={openRow?.id ?? null}
        onOpen={setOpened}
      />
    );

  return (
    <ProductPage
      product={product as unknown as PageProduct}
      tab="keywords"
      right={
        <>
          <Button icon="export" onClick={runExport} loading={exporter.running}>
            Export
          </Button>
          <Button
            kind="main"
            icon="plus"
            onClick={() => dialogState.getState().openDialog({ what: 'add-keywords', product: product.id, countries: [country] })}
          >
            Add keywords
          </Button>
        </>
      }
      aside={panel}
      asideLabel="Keyword"
    >
      {body}
    </ProductPage>
  );
}
