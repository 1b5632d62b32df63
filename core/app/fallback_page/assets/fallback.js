// Stand-in page script used while the real page has not been built: shows
// the context the core answers.
const out = document.getElementById('context');
if (window.__QUELLMAR__) {
  window.__QUELLMAR__.invoke('get_context').then(
    (context) => { out.textContent = JSON.stringify(context, null, 2); },
    (reason) => { out.textContent = String(reason); });
} else {
  out.textContent = 'fora do instalador';
}
