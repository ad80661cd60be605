// The AI connection page: the local server on or off, the known AI clients, the address with
// its secret, and what an assistant may do.
import { engineMutation, engineQuery } from '../../engine';
import { BrandIcon, Button, Icon, Toggle, useToast } from '../../kit';
import { relativeDay } from '../../state';
import { SettingsGroup, SettingsPage, SettingsRow, settingsEditor } from '../common/settingsPieces';
import { aiClients, clientCommand, hostPort, lastClientMark } from './logic';

export interface AiConnection {
  address: string | null;
  token: string;
  program: string;
  last: { client: string; text: string; at: number } | null;
}

const questions = [
  'Which of my keywords dropped this week, and who passed me?',
  'Find words my competitors rank for in Germany and I don’t.',
  'Write three subtitles under 30 characters using my best keywords.',
  'Compare “habit tracker” in all my countries.',
];

function useCopy() {
  const toast = useToast();
  return (text: string, toastText: string) => {
    // The toast does not wait for the clipboard, which may refuse.
    void navigator.clipboard?.writeText(text).catch(() => undefined);
    toast({ text: toastText, icon: 'copy' });
  };
}

function SetupButton({ client, disabled }: { client: string; disabled: boolean }) {
  const setup = engineMutation<{ backup?: string | null }>('ai.setup', {
    done: (a) => `Done. Restart the app to see it.${a?.backup ? ' The old settings file was kept next to it.' : ''}`,
  });
  return (
    <Button disabled={disabled} loading={setup.running} onClick={() => setup.run({ client })}>
      Set up
    </Button>
  );
}

export function AiSettings() {
  const [s, save] = settingsEditor();
  const { data } = engineQuery<AiConnection>('ai', {}, { refetchInterval: 10_000 });
  const copy = useCopy();
  const renew = engineMutation('ai.newToken', {
    refresh: ['ai'],
    done: 'The old address stopped working. Copy the new one.',
  });
  const on = s.aiOn === true;
  const mark = data?.last ? lastClientMark(data.last.client) : undefined;
  const side = (
    <SettingsGroup title="Try asking">
      {questions.map((q) => (
        <button key={q} type="button" className="d-settings-question" onClick={() => copy(q, 'Question copied')}>
          <span>{q}</span>
          <Icon name="copy" size={15} />
        </button>
      ))}
    </SettingsGroup>
  );
  return (
    <SettingsPage
      title="Connect your own AI"
      text="Quorvix has no built-in AI. Connect the one you already use, and it can read your real data."
      side={side}
    >
      <div className="d-settings-framed">
        <SettingsRow
          title={on ? 'Connection is on' : 'Connection is off'}
          text={
            on
              ? data?.address
                ? `Only apps on this computer can reach it, at ${hostPort(data.address)}`
                : 'Starting'
              : 'No app can ask Quorvix anything'
          }
        >
          <Toggle label="AI connection" checked={on} onChange={(aiOn) => save({ aiOn })} />
        </SettingsRow>
      </div>
      <SettingsGroup title="Add it to">
        {aiClients.map((c) => (
          <SettingsRow
            key={c.id}
            icon={<BrandIcon name={c.brand} size={20} />}
            title={c.name}
            text={c.setup === 'file' ? 'Adds Quorvix to its settings file' : 'One command in the terminal'}
          >
            {c.setup === 'file' ? (
              <SetupButton client={c.id} disabled={!on} />
            ) : (
              <Button
                icon="copy"
                disabled={!on || !data}
                onClick={() =>
                  data && copy(clientCommand(c.id, data.program), `Paste it into the terminal, then start ${c.name}`)
                }
              >
                Copy command
              </Button>
            )}
          </SettingsRow>
        ))}
        <SettingsRow
          icon={<BrandIcon name="mcp" size={20} />}
          title="Another app"
          text="Any app that supports MCP. The address has your secret in it."
        >
          <Button
            icon="copy"
            disabled={!on || !data?.address}
            onClick={() => data?.address && copy(`${data.address}/${data.token}`, 'Address copied. Do not share it.')}
          >
            Copy address
          </Button>
          <Button icon="arrows-clockwise" loading={renew.running} onClick={() => renew.run({})}>
            New secret
          </Button>
        </SettingsRow>
      </SettingsGroup>
      <SettingsGroup title="What it may do">
        <SettingsRow title="Read your apps, keywords and history" text="Needed for any question">
          <Toggle label="Read" checked={s.aiRead === true} onChange={(aiRead) => save({ aiRead })} />
        </SettingsRow>
        <SettingsRow
          title="Add and change"
          text="Keywords, countries, competitors, notes and drafts. You can undo it"
        >
          <Toggle label="Add" checked={s.aiWrite === true} onChange={(aiWrite) => save({ aiWrite })} />
        </SettingsRow>
        <SettingsRow title="Remove" text="Keywords, competitors and countries. Off until you allow it">
          <Toggle label="Remove" checked={s.aiRemove === true} onChange={(aiRemove) => save({ aiRemove })} />
        </SettingsRow>
      </SettingsGroup>
      {data?.last && (
        <small className="d-settings-last">
          {mark && <BrandIcon name={mark} size={15} />}
          {data.last.client} {data.last.text}, {relativeDay(data.last.at * 1000, true)}
        </small>
      )}
    </SettingsPage>
  );
}
