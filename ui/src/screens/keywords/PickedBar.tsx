// The bar over the picked rows of the keywords table: tag, copy to countries, check first, export,
// remove.
import { useRef, useState } from 'react';
import {
  callEngine,
  engineMutation,
  refreshMethods,
  ShellCommands,
  type AddedKeywords,
  type ExportFile,
} from '../../engine';
import { Button, Checkbox, IconButton, Popover, TextField } from '../../kit';
import { countryNames, productView, type Product } from '../../state';
import { Chip } from '../common';
import { keywordCount, searchCount, type KeywordTable } from './logic';
import { toggled } from './KeywordsToolbar';

export function PickedBar({
  product,
  list,
  picked,
  clear,
}: {
  product: Product;
  list: KeywordTable;
  picked: Set<number>;
  clear: () => void;
}) {
  const view = productView(product);
  const names = countryNames();
  const ids = [...picked];
  const pickedRows = list.rows.filter((r) => picked.has(r.id));
  const [tagOpen, setTagOpen] = useState(false);
  const [copyOpen, setCopyOpen] = useState(false);
  const [copyTo, setCopyTo] = useState<string[]>([]);
  const [newTag, setNewTag] = useState('');
  const tagAnchor = useRef<HTMLButtonElement>(null);
  const copyAnchor = useRef<HTMLButtonElement>(null);
  const tagSet = engineMutation('tag.set', { refresh: ['keywords', 'tags'] });
  const copy = engineMutation<AddedKeywords>('keywords.copy', {
    refresh: ['library'],
    done: (a) => (a.tracked.length ? `${keywordCount(a.tracked.length)} added` : 'They are already there'),
    onDone: clear,
  });
  const check = engineMutation('check.tracked', {
    refresh: ['keywords', 'status'],
    done: (_, a) => `${keywordCount((a.ids as number[]).length)} will be checked first`,
    onDone: clear,
  });
  const exporter = engineMutation<ExportFile>('export.keywords', {
    quiet: true,
    onDone: (file) => void ShellCommands.saveText(file.name, file.text).catch(() => undefined),
  });
  const remove = engineMutation('keywords.delete', {
    refresh: ['keywords', 'library', 'tags'],
    done: (_, a) => `${keywordCount((a.ids as number[]).length)} removed`,
    onDone: clear,
  });
  const others = product.countries.filter((c) => c !== view.country);
  const addNewTag = async () => {
    try {
      const id = await callEngine<number | { id: number }>('tag.add', { product: product.id, name: newTag.trim() });
      await callEngine('tag.set', { tag: typeof id === 'number' ? id : id.id, ids, on: true });
      setNewTag('');
      setTagOpen(false);
      clear();
      await refreshMethods(...new Set(['keywords', 'tags', 'library']));
    } catch {
      // The form stays as it was, with the picks.
    }
  };
  return (
    <div className="d-picked" role="toolbar" aria-label="What to do with the picked keywords">
      <b>{`${keywordCount(picked.size)} picked`}</b>
      <Button ref={tagAnchor} size="sm" icon="tag" onClick={() => setTagOpen(!tagOpen)} aria-expanded={tagOpen}>
        Tag
      </Button>
      <Popover anchor={tagAnchor} open={tagOpen} onClose={() => setTagOpen(false)} label="Tag">
        <div className="d-pop">
          {list.tags.map((t) => {
            const all = pickedRows.every((r) => r.tags.includes(t.id));
            return (
              <Checkbox key={t.id} label={t.name} checked={all} onChange={() => tagSet.run({ tag: t.id, ids, on: !all })} />
            );
          })}
          <form
            className="a-row"
            onSubmit={(e) => {
              e.preventDefault();
              if (newTag.trim()) void addNewTag();
            }}
          >
            <TextField label="New tag" hideLabel placeholder="New tag" value={newTag} onChange={(e) => setNewTag(e.target.value)} />
            <Button size="sm" type="submit" disabled={!newTag.trim()}>
              Add
            </Button>
          </form>
        </div>
      </Popover>
      {others.length > 0 && (
        <>
          <Button ref={copyAnchor} size="sm" icon="copy" onClick={() => setCopyOpen(!copyOpen)} aria-expanded={copyOpen}>
            Copy to countries
          </Button>
          <Popover anchor={copyAnchor} open={copyOpen} onClose={() => setCopyOpen(false)} label="Copy to countries">
            <div className="d-pop">
              <div className="d-chooser-chips">
                {others.map((c) => (
                  <Chip key={c} on={copyTo.includes(c)} onClick={() => setCopyTo(toggled(copyTo, c))}>
                    {names.name(c)}
                  </Chip>
                ))}
              </div>
              <div className="d-pop-foot">
                <span>{searchCount(copyTo.length * picked.size)}</span>
                <Button size="sm" kind="main" disabled={copyTo.length === 0} onClick={() => copy.run({ ids, countries: copyTo })}>
                  Copy
                </Button>
              </div>
            </div>
          </Popover>
        </>
      )}
      <Button size="sm" icon="arrows-clockwise" onClick={() => check.run({ ids })}>
        Check now
      </Button>
      <Button size="sm" icon="export" onClick={() => exporter.run({ product: product.id, country: view.country, platform: view.platform, ids })}>
        Export
      </Button>
      <Button size="sm" icon="trash" kind="danger" onClick={() => remove.run({ ids })}>
        Remove
      </Button>
      <IconButton size="sm" icon="x" label="Choose none" onClick={clear} />
    </div>
  );
}
