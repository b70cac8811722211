import { beforeEach, describe, expect, it, vi } from 'vitest';

const order = [];
vi.mock('react-ga4', () => ({
  default: {
    initialize: vi.fn((id) => order.push(`initialize ${id}`)),
    send: vi.fn((hit) => order.push(hit)),
  },
}));
vi.mock('../src/App.jsx', () => ({
  default: function FakeApp() {
    order.push('render');
    return null;
  },
}));

async function startPage() {
  document.body.innerHTML = '<div id="root"></div>';
  const { act } = await import('@testing-library/react');
  await act(async () => {
    await import('../src/main.jsx');
  });
}

beforeEach(() => {
  order.length = 0;
  vi.resetModules();
  vi.unstubAllEnvs();
});

describe('main page start', () => {
  it('sends no page view without a measurement id', async () => {
    vi.stubEnv('VITE_GA_MEASUREMENT_ID', '');
    await startPage();
    expect(order).toEqual(['render']);
  });

  it('sends exactly one page view before the first render', async () => {
    vi.stubEnv('VITE_GA_MEASUREMENT_ID', 'G-TEST123');
    await startPage();
    expect(order).toEqual([
      'initialize G-TEST123',
      { hitType: 'pageview', page: '/corvane/main', title: 'Corvane App Homepage' },
      'render',
    ]);
  });
});
