// A recording fake of the shell interface module (src/api.js).
import { vi } from 'vitest';

export function createFakeShell() {
  const handlers = new Map();
  const replies = new Map();
  const calls = [];
  const shell = {
    calls,
    opened: [],
    // reply: a value, or a function of the arguments; an Error rejects.
    reply(command, value) {
      replies.set(command, value);
    },
    invoke: vi.fn(async (command, args = {}) => {
      calls.push({ command, args });
      let value = replies.has(command) ? replies.get(command) : null;
      if (typeof value === 'function') value = value(args);
      if (value instanceof Error) throw value;
      return structuredClone(value);
    }),
    listen: vi.fn(async (event, handler) => {
      handlers.set(event, handler);
      return () => handlers.delete(event);
    }),
    openLink: vi.fn(async (url) => {
      shell.opened.push(url);
    }),
    emit(event, payload) {
      const handler = handlers.get(event);
      if (handler) handler({ event, payload });
    },
    listening(event) {
      return handlers.has(event);
    },
    commands() {
      return calls.map((c) => c.command);
    },
  };
  return shell;
}
