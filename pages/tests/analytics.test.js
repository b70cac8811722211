import { beforeEach, describe, expect, it, vi } from 'vitest';

// Reads what the page queued for the analytics tag, the way the tag reads it:
// every "config" sends a page view unless told not to, and every "page_view"
// event is one.
function pageViews() {
  return (window.dataLayer ?? [])
    .map((entry) => Array.from(entry))
    .filter(
      ([command, name, params]) =>
        (command === 'config' && params?.send_page_view !== false) ||
        (command === 'event' && name === 'page_view'),
    );
}

beforeEach(() => {
  vi.resetModules();
  delete window.dataLayer;
  delete window.gtag;
  document.body.innerHTML = '';
});

describe('page view', () => {
  it.each([
    { what: 'no measurement id', id: '', views: [] },
    {
      what: 'a measurement id',
      id: 'G-TEST123',
      views: [['event', 'page_view', { page_path: '/corvane/main', page_title: 'Corvane App Homepage' }]],
    },
  ])('with $what queues exactly the expected page views', async ({ id, views }) => {
    const { reportPageView } = await import('../src/analytics.js');
    reportPageView(id);
    expect(pageViews()).toEqual(views);
  });
});
