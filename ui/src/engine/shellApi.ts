// The shell's page interface, put into the window by the desktop shell before the page runs.
export interface QuorvixShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  // Payloads arrive as JSON values or as one JSON text; the answer ends the subscription.
  listen(name: string, handler: (payload: unknown) => void): (() => void) | Promise<() => void>;
}

declare global {
  interface Window {
    quorvixShell?: QuorvixShell;
  }
}

// Read once at start, as the shell puts it there before the page runs.
const shell: QuorvixShell | undefined = typeof window === 'undefined' ? undefined : window.quorvixShell;

export const insideShell = shell !== undefined;
export const onMac = typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');
const onWindows = typeof navigator !== 'undefined' && navigator.userAgent.includes('Windows');

export function shellApi(): QuorvixShell | undefined {
  return shell;
}

// The address under which the shell serves its picture scheme: the web view of Windows
// serves custom schemes under http://NAME.localhost.
export const pictureBase = insideShell
  ? onWindows
    ? 'http://picture.localhost/'
    : 'picture://localhost/'
  : '/engine/picture';
