import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen, openLink } from '../src/api.js';

afterEach(() => {
  delete window.__CORVANE__;
});

describe('shell interface', () => {
  it('passes the three operations to the injected interface', async () => {
    const unlisten = () => {};
    window.__CORVANE__ = {
      invoke: vi.fn(async () => [{ id: 1 }]),
      listen: vi.fn(async () => unlisten),
      open: vi.fn(async () => undefined),
    };
    await expect(invoke('get_records')).resolves.toEqual([{ id: 1 }]);
    expect(window.__CORVANE__.invoke).toHaveBeenCalledWith('get_records', {});
    const handler = () => {};
    await expect(listen('new_data', handler)).resolves.toBe(unlisten);
    expect(window.__CORVANE__.listen).toHaveBeenCalledWith('new_data', handler);
    await openLink('https://tarnel.example/');
    expect(window.__CORVANE__.open).toHaveBeenCalledWith('https://tarnel.example/');
  });

  it('rejects when the call is refused or the interface is missing', async () => {
    window.__CORVANE__ = { invoke: async () => Promise.reject('command x not found') };
    await expect(invoke('x', {})).rejects.toBe('command x not found');
    delete window.__CORVANE__;
    await expect(invoke('get_records')).rejects.toThrow();
  });
});
