// The tests drive a page through the server: the page polls /command and
// carries out each numbered command once, then reports it done.
//   N focus ID        focus the element, caret at its end
//   N go PATH         load another page of the server
//   N scroll ID       scroll the element to the top of the view
//   N blur            leave the focused element: the page itself has the focus
//   N caret ID P O    focus the editable element, caret at offset O of its
//                     P-th block (from 0)
//   N select ID P O Q R  focus it and select from offset O of block P to
//                     offset R of block Q
//   N type WORDS      insert the words at the caret, as typing does
//   N set ID TEXT     make TEXT (URI-encoded) the value of a text field
// Chromium reads its own channel (?c=chromium), so that one test desktop can
// drive Firefox and Chromium apart.
(function () {
  const key = 'focuscope-command';
  const channel = navigator.userAgent.includes('Chrome/') ? 'c=chromium' : '';
  function caretAtEnd(el) {
    if (!el.isContentEditable) return;
    const range = document.createRange();
    range.selectNodeContents(el);
    range.collapse(false);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }
  // The text node of an element's block and an offset in it.
  function point(el, block, offset) {
    const node = el.children[Number(block)].firstChild;
    return [node, Math.min(Number(offset), node.length)];
  }
  function selectIn(el, from, to) {
    el.focus();
    const range = document.createRange();
    range.setStart(...from);
    range.setEnd(...to);
    const sel = window.getSelection();
    sel.removeAllRanges();
    sel.addRange(range);
  }
  function run(word, arg) {
    const args = arg.split(' ');
    if (word === 'focus') {
      const el = document.getElementById(arg);
      el.focus();
      if (el.setSelectionRange && el.value !== undefined && el.type !== 'password') {
        el.setSelectionRange(el.value.length, el.value.length);
      }
      caretAtEnd(el);
    } else if (word === 'scroll') {
      document.getElementById(arg).scrollIntoView(true);
    } else if (word === 'caret') {
      const el = document.getElementById(args[0]);
      const at = point(el, args[1], args[2]);
      selectIn(el, at, at);
    } else if (word === 'select') {
      const el = document.getElementById(args[0]);
      selectIn(el, point(el, args[1], args[2]), point(el, args[3], args[4]));
    } else if (word === 'type') {
      document.execCommand('insertText', false, arg);
    } else if (word === 'set') {
      const space = arg.indexOf(' ');
      document.getElementById(arg.slice(0, space)).value = decodeURIComponent(arg.slice(space + 1));
    } else if (word === 'blur') {
      if (document.activeElement) document.activeElement.blur();
    } else if (word === 'go') {
      location.href = arg;
    }
  }
  async function poll() {
    try {
      const reply = await fetch('/command?' + channel, {cache: 'no-store'});
      const line = (await reply.text()).trim();
      const parts = line.split(' ');
      const n = Number(parts[0]);
      const done = Number(sessionStorage.getItem(key) || '0');
      if (n > done) {
        sessionStorage.setItem(key, String(n));
        run(parts[1], parts.slice(2).join(' '));
        await fetch('/done?n=' + n + '&' + channel, {cache: 'no-store'});
      }
    } catch (e) {
    }
    setTimeout(poll, 100);
  }
  poll();
})();
