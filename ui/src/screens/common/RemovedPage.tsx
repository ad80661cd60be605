// The page of a product that is no longer in the library.
import { Button, EmptyState } from '../../kit';
import { dialogState, navigate } from '../../state';
import { PageLayout } from './layout';

export function RemovedPage() {
  return (
    <PageLayout title="Not here any more">
      <EmptyState
        icon="storefront"
        title="This app was removed"
        actions={
          <>
            <Button kind="main" onClick={() => navigate('/overview')}>
              Go to Overview
            </Button>
            <Button onClick={() => dialogState.getState().openDialog({ what: 'add-app' })}>Add an app</Button>
          </>
        }
      >
        If that was a mistake, Undo is in Settings, Data and backup.
      </EmptyState>
    </PageLayout>
  );
}
