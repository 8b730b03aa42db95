'use strict';

function hubText(text) {
  document.getElementById('text').textContent = text;
}

function hubFehler(text) {
  document.body.classList.add('fehler');
  hubText(text);
}

(() => {
  // Outside the shell there is no bridge; a refused command simply has no effect.
  const fenster = (command) => {
    const shell = window.__SHELL_INTERNALS__;
    if (!shell) return;
    try {
      shell.invoke('plugin:window|' + command, { label: 'main' }).catch(() => {});
    } catch {}
  };

  document.getElementById('nochmal').addEventListener('click', () => {
    location.href = location.pathname;
  });

  document.querySelector('.titelleiste').addEventListener('mousedown', (event) => {
    if (event.button !== 0 || event.target.closest('button')) return;
    fenster(event.detail === 2 ? 'toggle_maximize' : 'start_dragging');
  });

  for (const button of document.querySelectorAll('[data-fenster]')) {
    button.addEventListener('click', () => fenster(button.dataset.fenster));
  }
})();
