import { useEffect } from 'react';
import { Button, EmptyState } from '../kit';
import { noteCrash } from '../engine';

// A screen that failed while drawing; the frame around it stays usable.
export function ErrorPage({ error, reset }: { error: unknown; reset: () => void }) {
  useEffect(() => noteCrash(error), [error]);
  return (
    <div className="d-error-page">
      <EmptyState
        icon="warning-circle"
        title="This page could not be shown"
        actions={
          <Button icon="arrows-clockwise" onClick={reset}>
            Try again
          </Button>
        }
      >
        Your data is fine. Try again, or open another page.
      </EmptyState>
    </div>
  );
}
