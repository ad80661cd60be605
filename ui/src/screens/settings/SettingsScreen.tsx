// The settings screen: the list of pages on the left, the chosen page beside it.
import { useParams } from '@tanstack/react-router';
import { useState } from 'react';
import { insideShell, ShellCommands } from '../../engine';
import { Button, Icon, useToast } from '../../kit';
import { bootData, navigate } from '../../state';
import { PageLayout } from '../common';
import { AiSettings } from './AiSettings';
import { CheckingSettings } from './CheckingSettings';
import { DataSettings } from './DataSettings';
import { GeneralSettings, PrivacySettings } from './GeneralSettings';
import { pageOf, settingsPages, type SettingsPageId } from './logic';

const pages: Record<SettingsPageId, () => React.ReactNode> = {
  general: GeneralSettings,
  checking: CheckingSettings,
  ai: AiSettings,
  data: DataSettings,
  privacy: PrivacySettings,
};

function UpdateButton() {
  const [looking, setLooking] = useState(false);
  const toast = useToast();
  const look = () => {
    setLooking(true);
    ShellCommands.lookUpdate()
      .then(
        async (version) => {
          if (version !== null && version !== undefined) return;
          // A newer version that could not install itself here is no "newest version".
          const refused = await ShellCommands.updateRefused().catch(() => null);
          if (refused) toast({ text: `Quorvix ${refused.version} can not install itself here`, icon: 'cloud-arrow-up' });
          else toast({ text: 'You have the newest version', icon: 'check' });
        },
        () => toast({ text: 'We could not look for a new version. Try again later.', icon: 'warning-circle' }),
      )
      .finally(() => setLooking(false));
  };
  return (
    <Button icon="arrows-clockwise" loading={looking} onClick={look}>
      Check for updates
    </Button>
  );
}

export function SettingsScreen() {
  const { page: param } = useParams({ strict: false }) as { page?: string };
  const page = pageOf(param);
  const Page = pages[page];
  return (
    <PageLayout title="Settings" sub={`Version ${bootData().version}`} right={insideShell && <UpdateButton />}>
      <div className="d-settings">
        <nav className="d-settings-nav" aria-label="Settings">
          {settingsPages.map((p) => (
            <button
              key={p.id}
              type="button"
              className="d-settings-nav-item"
              aria-current={p.id === page ? 'page' : undefined}
              onClick={() => navigate(`/settings/${p.id}`)}
            >
              <Icon name={p.icon} size={17} />
              {p.label}
            </button>
          ))}
        </nav>
        <div className="d-settings-scroll">
          <Page key={page} />
        </div>
      </div>
    </PageLayout>
  );
}
