import { useState, type ReactNode } from 'react';
import {
  AppTile,
  Badge,
  Bar,
  BarChart,
  BrandIcon,
  brandNames,
  Button,
  Change,
  Checkbox,
  Dialog,
  EmptyState,
  Flag,
  formats,
  HoverCard,
  Icon,
  IconButton,
  iconNames,
  KeyCap,
  LineChart,
  Loader,
  Logo,
  LogoMark,
  Menu,
  Meter,
  Notice,
  OptionList,
  plural,
  RangeSlider,
  SearchBox,
  SegmentedTabs,
  Select,
  Skeleton,
  Sparkline,
  TagChip,
  TextArea,
  TextField,
  Toggle,
  Tooltip,
  useToast,
  VirtualTable,
  agoText,
  dayText,
  type Option,
  type Range,
} from '../src/kit';
import { keywordColumns } from './TableFixture';
import { keywordRows } from './rows';

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="g-section">
      <h2 className="t-heading-h5">{title}</h2>
      <div className="g-items">{children}</div>
    </section>
  );
}

const countryOptions: Option[] = [
  { value: 'us', label: 'United States', flag: 'us', group: 'Popular' },
  { value: 'gb', label: 'United Kingdom', flag: 'gb', group: 'Popular' },
  { value: 'fr', label: 'France', flag: 'fr', hint: 'École', group: 'Europe' },
  { value: 'tr', label: 'Türkiye', flag: 'tr', hint: 'İstanbul', group: 'Europe' },
  { value: 'de', label: 'Germany', flag: 'de', group: 'Europe', disabled: true },
  { value: 'new', label: 'Add a country', add: true },
];
const flagCodes = 'us gb de fr jp br in ca au es it nl se no kr cn mx tr eu un xk gb-eng gb-sct gb-wls zz'.split(' ');
const now = new Date(2025, 2, 12, 15, 30).getTime();
const ranks = Array.from({ length: 30 }, (_, i) =>
  i >= 9 && i <= 12 ? null : Math.max(1, Math.round(18 - i / 2 + 3 * Math.sin(i / 2))),
);
const rival = ranks.map((v, i) => (v === null ? null : v + 4 + (i % 5)));
const labels = ranks.map((_, i) => formats.day(new Date(2025, 1, 11 + i)));
const tableRows = keywordRows(200);

export function Gallery() {
  const toast = useToast();
  const [tab, setTab] = useState('keywords');
  const [range, setRange] = useState<Range>([20, 70]);
  const [on, setOn] = useState(true);
  const [checked, setChecked] = useState(true);
  const [country, setCountry] = useState<string>('gb');
  const [search, setSearch] = useState('habit');
  const [dialog, setDialog] = useState<'' | 'centre' | 'side'>('');
  const [picked, setPicked] = useState<Set<string | number>>(new Set([2, 3]));
  const [active, setActive] = useState<string | number | null>(1);
  const [inner, setInner] = useState('us');

  return (
    <div className="g-page">
      <header className="g-head">
        <Logo />
        <span className="t-label">Kit gallery</span>
      </header>

      <Section title="Marks">
        <LogoMark size={40} />
        <Loader size={24} />
        {brandNames.map((b) => (
          <BrandIcon key={b} name={b} size={22} label={b} />
        ))}
      </Section>

      <Section title="Icons">
        <div className="g-icons">
          {iconNames.map((n) => (
            <Icon key={n} name={n} size={18} label={n} />
          ))}
        </div>
      </Section>

      <Section title="Flags">
        {flagCodes.map((c) => (
          <Flag key={c} code={c} height={18} />
        ))}
      </Section>

      <Section title="Buttons">
        <Button kind="main" icon="plus">
          Add keywords
        </Button>
        <Button icon="download-simple">Export</Button>
        <Button kind="ghost" iconRight="caret-down">
          More
        </Button>
        <Button kind="danger" icon="trash">
          Delete
        </Button>
        <Button loading>Checking</Button>
        <Button pressed icon="funnel">
          Filter
        </Button>
        <Button size="sm">Small</Button>
        <Button size="lg" brand="google-play">
          Google Play
        </Button>
        <Button size="xl" kind="main" brand="app-store">
          App Store
        </Button>
        <IconButton label="Settings" icon="gear-six" />
        <Button disabled>Disabled</Button>
      </Section>

      <Section title="Small elements">
        <Badge>12</Badge>
        <TagChip onRemove={() => {}}>fitness</TagChip>
        <TagChip>health</TagChip>
        <KeyCap>⌘K</KeyCap>
        <Change value={5} />
        <Change value={-3} />
        <Change value={0} />
        <Meter value={64} />
        <Bar value={0.4} width={80} brand label="40 percent" />
        <Skeleton width={90} />
        <AppTile name=" éclair notes" size={32} />
        <AppTile name="" size={32} />
        <Tooltip text="Shown on hover">
          <Button size="sm">Tooltip</Button>
        </Tooltip>
      </Section>

      <Section title="Notices">
        <div className="g-stack">
          <Notice title="Checks paused.">The computer runs on battery.</Notice>
          <Notice tone="brand" icon="sparkle" title="New." actions={<Button size="sm">See</Button>}>
            Suggestions are ready.
          </Notice>
          <Notice tone="danger" icon="warning-circle" title="Failed.">
            The store did not answer.
          </Notice>
          <EmptyState icon="magnifying-glass" title="No keywords yet" actions={<Button kind="main">Add keywords</Button>}>
            Add the words people type to find your app.
          </EmptyState>
        </div>
      </Section>

      <Section title="Fields and controls">
        <div className="g-grid">
          <TextField label="Name" hint="As the store shows it." placeholder="Habit Tracker" icon="tag" />
          <TextField label="Price" error="Enter a number." defaultValue="abc" />
          <TextArea label="Note" placeholder="What changed" />
          <SearchBox value={search} onChange={setSearch} placeholder="Search keywords" kbd="/" />
          <Checkbox checked={checked} onChange={setChecked} label="Track in both stores" />
          <Checkbox checked={false} some onChange={() => {}} label="Some chosen" />
          <Checkbox checked radio name="g" onChange={() => {}} label="Daily" />
          <Toggle checked={on} onChange={setOn} label="Start with the computer" />
          <RangeSlider value={range} onChange={setRange} label="Rank" />
          <SegmentedTabs
            label="Tabs"
            value={tab}
            onChange={setTab}
            items={[
              { id: 'keywords', label: 'Keywords', icon: 'list', count: 42 },
              { id: 'charts', label: 'Charts', icon: 'chart-line-up' },
              { id: 'ratings', label: 'Ratings', disabled: true },
              { id: 'copy', label: 'Copy' },
            ]}
          />
        </div>
      </Section>

      <Section title="Charts">
        <div className="g-stack">
          <Sparkline values={ranks} brand label="Rank over 30 days" />
          <LineChart
            label="Rank"
            invert
            labels={labels}
            series={[
              { id: 'me', label: 'My app', values: ranks, main: true },
              { id: 'rival', label: 'Rival', values: rival, dashed: true },
            ]}
            markers={[
              { index: 4, label: 'New screenshots', icon: <Icon name="image" size={12} /> },
              { index: 20, label: 'Version 2.1', note: true },
            ]}
            gaps={[{ from: 9, to: 12 }]}
          />
          <BarChart
            label="Ratings per day"
            values={[4, 12, 0, null, 30, 1000, 1, 240, 85]}
            labels={labels.slice(0, 9)}
            highlight={5}
            height={100}
            format={formats.n}
          />
        </div>
      </Section>

      <Section title="Formats">
        <table className="g-formats">
          <tbody>
            {[
              ['n', formats.n(12345)],
              ['short', `${formats.short(12345)} · ${formats.short(1_500_000)}`],
              ['usd', formats.usd(123450)],
              ['one', formats.one(4.53)],
              ['day / date / time', `${formats.day(now)} · ${formats.date(now)} · ${formats.time(now)}`],
              ['plural', `${plural(1, 'keyword')} · ${plural(1204, 'keyword')} · ${plural(3, 'country', 'countries')}`],
              ['dayText', `${dayText(now - 86_400_000, now, true)} · ${dayText(now - 3 * 86_400_000, now)}`],
              ['agoText', `${agoText(now - 30_000, now)} · ${agoText(now - 600_000, now)} · ${agoText(now - 40 * 86_400_000, now)}`],
            ].map(([k, v]) => (
              <tr key={k}>
                <th>{k}</th>
                <td>{v}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Section>

      <Section title="Virtual table">
        <div className="g-table">
          <VirtualTable
            label="Sample keywords"
            rows={tableRows}
            rowKey={(r) => r.id}
            columns={keywordColumns}
            active={active}
            onOpen={(r) => setActive(r.id)}
            picked={picked}
            onPick={setPicked}
          />
        </div>
      </Section>

      <Section title="Overlays and toasts">
        <Select label="Country" value={country} onChange={setCountry} options={countryOptions} search="Search countries" />
        <Menu
          label="Actions"
          trigger={(p) => (
            <Button {...p} iconRight="caret-down">
              Actions
            </Button>
          )}
          items={[
            { label: 'Rename', icon: 'pencil-simple', hint: 'F2' },
            { label: 'Ask Claude', brand: 'claude' },
            { label: 'Archive', icon: 'stack', disabled: true },
            { label: 'Delete', icon: 'trash', danger: true, separator: true },
          ]}
        />
        <Button onClick={() => setDialog('centre')}>Open dialog</Button>
        <Button onClick={() => setDialog('side')}>Open side sheet</Button>
        <HoverCard card={() => <div className="g-card"><AppTile name="Habit Tracker" size={40} /> Habit Tracker</div>}>
          <Button kind="ghost">Hover card</Button>
        </HoverCard>
        <Button onClick={() => toast({ text: 'Keyword added', icon: 'check' })}>Toast</Button>
        <Button
          onClick={() =>
            toast({ text: '3 keywords deleted', action: { label: 'Undo', run: () => toast({ text: 'Restored' }) } })
          }
        >
          Toast with Undo
        </Button>
        <div className="g-options">
          <OptionList options={countryOptions} value="fr" onPick={setCountry} label="Countries" />
        </div>
      </Section>

      <Dialog
        open={dialog !== ''}
        side={dialog === 'side'}
        onClose={() => setDialog('')}
        title="Add keywords"
        description="One keyword a line."
        footer={
          <>
            <Button onClick={() => setDialog('')}>Cancel</Button>
            <Button kind="main" onClick={() => setDialog('')}>
              Add
            </Button>
          </>
        }
      >
        <div className="g-stack">
          <TextArea label="Keywords" hideLabel />
          <Select label="Country" value={inner} onChange={setInner} options={countryOptions} search="Search countries" />
        </div>
      </Dialog>
    </div>
  );
}
