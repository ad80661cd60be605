// The one place that draws the dialog the dialog request names, and the questions that show
// themselves when their moment comes.
import { useReducer } from 'react';
import { engineMutation, engineQuery, refreshMethods, ShellCommands, callEngine, onMac, useErrorToast, type CrashReport } from '../engine';
import { Button, Dialog, useToast } from '../kit';
import { currentLibrary, dialogState, useBootQuery, type DialogRequest } from '../state';
import { AddKeywordsDialog, ImportDialog, NoteDialog } from '../screens/keywords/KeywordDialogs';
import { crashText, noticesOff, notifyShows, type StatusLike } from '../screens/keywords/dialogs';
import { AskBox } from '../screens/common/AskBox';

function CloseQuestion() {
  const close = () => dialogState.getState().closeDialog();
  const errorToast = useErrorToast();
  const answer = (keep: boolean) => {
    close();
    ShellCommands.closeWindow(keep).catch(errorToast);
  };
  return (
    <AskBox
      icon="mark"
      title="Keep checking in the background?"
      text={`The window closes and Quorvix stays in the ${onMac ? 'menu bar' : 'tray'}, so no day is missed.`}
      foot="We ask once. Change it in Settings."
      onClose={close}
      buttons={
        <>
          <Button size="lg" onClick={() => answer(false)}>
            Quit completely
          </Button>
          <Button size="lg" kind="main" data-autofocus autoFocus onClick={() => answer(true)}>
            Keep it running
          </Button>
        </>
      }
    />
  );
}

const askedKey = 'quorvix-asked';

export function NotifyQuestion() {
  const status = engineQuery<StatusLike>('status');
  const settings = useBootQuery().data?.settings ?? {};
  const errorToast = useErrorToast();
  const asked = localStorage.getItem(askedKey) === '1';
  const [, rerender] = useRerender();
  // Read after each answer, so a reload or a second tab sees it too.
  if (!notifyShows(asked, status.data)) return null;
  const done = () => {
    localStorage.setItem(askedKey, '1');
    rerender();
  };
  const notNow = () => {
    done();
    const rules = noticesOff(settings.alerts);
    callEngine('settings.set', { alerts: { rules } }).then(() => refreshMethods('boot'), errorToast);
  };
  return (
    <AskBox
      icon="bell-ringing"
      title="Your first check is done"
      text="Should we tell you when a keyword enters the top 10 or drops?"
      foot="One message a check at most. Change it in Alerts."
      onClose={notNow}
      buttons={
        <>
          <Button size="lg" kind="main" onClick={() => (done(), void ShellCommands.askNotifications().catch(errorToast))}>
            Yes, tell me
          </Button>
          <Button size="lg" onClick={notNow}>
            Not now
          </Button>
        </>
      }
    />
  );
}

const useRerender = () => useReducer((n: number) => n + 1, 0);

export function CrashReportDialog() {
  const boot = useBootQuery().data;
  const toast = useToast();
  const crash = engineQuery<CrashReport>('crash', {}, { staleTime: Infinity });
  const answer = engineMutation<unknown, { send: boolean }>('crash.answer', {
    refresh: ['crash'],
    onDone: (_, a) => a.send && toast({ text: 'Report sent. Thank you.' }),
  });
  const report = crash.data;
  if (!report) return null;
  return (
    <Dialog
      open
      onClose={() => answer.run({ send: false })}
      title="Something went wrong last time"
      description="This is the whole report. Names, keywords and folders are already taken out."
      width={560}
      footer={
        <>
          <Button onClick={() => answer.run({ send: false })}>Do not send</Button>
          <Button kind="main" loading={answer.running && answer.args?.send} onClick={() => answer.run({ send: true })}>
            Send
          </Button>
        </>
      }
    >
      <pre className="d-crash">{crashText(report, boot?.version ?? '', boot?.os ?? '')}</pre>
    </Dialog>
  );
}

function Requested({ request }: { request: DialogRequest }) {
  const library = currentLibrary();
  const product = 'product' in request ? library.products.find((p) => p.id === request.product) : undefined;
  if ('product' in request && !product) return null;
  switch (request.what) {
    case 'add-keywords':
      return <AddKeywordsDialog key={product!.id} product={product!} countries={request.countries} />;
    case 'note':
      return <NoteDialog product={product!} request={request} />;
    case 'import':
      return <ImportDialog product={product!} onClose={() => dialogState.getState().closeDialog()} />;
    case 'close':
      return <CloseQuestion />;
    default:
      // The product dialogs and the search palette are drawn by their own pieces.
      return null;
  }
}

export function DialogHost() {
  const open = dialogState((s) => s.open);
  return (
    <>
      {open && <Requested request={open} />}
      <NotifyQuestion />
      <CrashReportDialog />
    </>
  );
}
