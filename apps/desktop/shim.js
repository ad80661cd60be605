// Placed in the top frame of the app's own page before any of its scripts: the page's way
// to the shell's commands and events.
(() => {
  const handler = window.webkit?.messageHandlers?.quorvix;
  if (!handler) return;
  const listeners = new Map();
  let nextId = 1;
  const invoke = (cmd, args) =>
    handler.postMessage(JSON.stringify({ cmd, args: args ?? {} })).then((text) => {
      const reply = JSON.parse(text);
      if (reply.ok) return reply.value;
      throw reply.error;
    });
  const listen = (name, fn) => {
    const id = nextId++;
    if (!listeners.has(name)) listeners.set(name, new Map());
    listeners.get(name).set(id, fn);
    return () => listeners.get(name)?.delete(id);
  };
  const deliver = (name, text) => {
    const payload = JSON.parse(text);
    for (const fn of [...(listeners.get(name)?.values() ?? [])]) {
      try {
        fn(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };
  Object.defineProperty(window, 'quorvixShell', { value: Object.freeze({ invoke, listen }) });
  Object.defineProperty(window, 'quorvixShellEvent', { value: deliver });
})();
