/* Home page: network status, nodes and host cache. */
(function () {
  'use strict';
  var K = Korvana;
  var $ = K.$;

  var rowNode = K.template('tpl-node-row');
  var rowG1 = rowNode.replace('{network}', 'Gnutella');
  var rowG2 = rowNode.replace('{network}', 'Gnutella2');
  var rowKnown = K.template('tpl-known-row');
  var nodeInfo = K.template('tpl-node-info');

  var selected = null; // node id whose details are shown
  var status = { g1: null, g2: null };
  var NAMES = { g1: 'Gnutella', g2: 'Gnutella2' };
  // Connection status of the program: 2 not connecting, 1 connected, 0 connecting without nodes.
  var STATES = {
    '0': { css: 'busy', text: 'Connecting…' },
    '1': { css: 'on', text: 'Connected' },
    '2': { css: '', text: 'Off' }
  };

  // What changes from second to second is the state of the two networks and their nodes; the
  // host cache and the list of hosts being tried move slowly. Every question is a navigation in
  // the browser, so an idle page asks only what can have changed (an idle client must not spin).
  var SLOW_EVERY = 5; // seconds between questions about the cache and the hosts being tried
  var tick = 0;
  var listed = { g1: 0, g2: 0 }; // nodes in each list as last shown

  function askNodes(net, full) {
    if (full || status[net] !== '2' || listed[net] > 0) {
      K.ask(net + 'nodes', 'GetConnected' + net.toUpperCase() + 'Nodes', net === 'g1' ? rowG1 : rowG2,
        net + 'nodes');
    }
  }

  function refresh(full) {
    full = full !== false;
    K.ask('g1status', 'IsConnectedG1', 'g1status');
    K.ask('g2status', 'IsConnectedG2', 'g2status');
    askNodes('g1', full);
    askNodes('g2', full);
    if (full || tick % SLOW_EVERY === 0) {
      K.ask('cacheinfo', 'GetCacheInfo', 'cacheinfo');
      K.ask('knownnodes', 'GetKnownNodes', rowKnown, 'knownnodes');
    }
    if (selected !== null) K.send('GetNodeInfo', selected, nodeInfo, 'nodeinfo');
  }

  var refreshSoon = K.coalesce(refresh, 400);

  // The program calls this once a second while the home page is in front.
  window.GetNetworkStatusFunction = function () {
    tick++;
    refresh(false);
  };

  function showNetwork(net, value) {
    if (status[net] === value) return;
    var state = STATES[value] || STATES['2'];
    status[net] = value;
    var badge = $(net + '-badge');
    badge.className = 'badge ' + state.css;
    badge.textContent = state.text;
    var toggle = $(net + '-toggle');
    var off = value === '2';
    toggle.innerHTML = K.icon(off ? 'plug' : 'unplug') + (off ? 'Connect' : 'Disconnect');
    toggle.className = off ? 'btn primary' : 'btn';
    // Offline means neither network is being connected.
    $('offline').hidden = !(status.g1 === '2' && status.g2 === '2');
  }

  K.onData('g1status', function (v) { showNetwork('g1', v); });
  K.onData('g2status', function (v) { showNetwork('g2', v); });

  K.onData('cacheinfo', function (v) {
    if ($('cacheinfo').textContent === v) return;
    var percent = Math.max(0, Math.min(100, K.parseCount(v)));
    $('cacheinfo').textContent = v;
    var meter = $('cache-meter');
    meter.firstElementChild.style.width = percent + '%';
    meter.setAttribute('aria-valuenow', String(Math.round(percent)));
    meter.setAttribute('aria-valuetext', v);
  });

  function nodeCount(id) {
    return $(id).rows.length;
  }

  function afterNodes() {
    var g1 = nodeCount('g1nodes');
    var g2 = nodeCount('g2nodes');
    $('g1-count').textContent = K.grouped(g1);
    $('g2-count').textContent = K.grouped(g2);
    $('nodes-total').textContent = g1 + g2 ? K.grouped(g1 + g2) + ' in all' : '';
    $('nodes-wrap').hidden = g1 + g2 === 0;
    $('nodes-empty').hidden = g1 + g2 > 0;
    var found = false;
    var rows = document.querySelectorAll('#g1nodes tr, #g2nodes tr');
    for (var i = 0; i < rows.length; i++) {
      var on = rows[i].getAttribute('data-id') === selected;
      rows[i].classList.toggle('selected', on);
      var info = rows[i].querySelector('[data-act="info"]');
      if (info) info.setAttribute('aria-pressed', on ? 'true' : 'false');
      found = found || on;
    }
    if (selected !== null && !found) {
      closeInfo();
      $('nodeinfo').innerHTML = '<p class="muted">That node is no longer connected.</p>';
    }
  }

  function showNodes(net) {
    return function (html) {
      var list = $(net + 'nodes');
      if (!K.setHtml(list, html)) return;
      K.paintIcons(list);
      listed[net] = nodeCount(net + 'nodes');
      afterNodes();
    };
  }
  K.onData('g1nodes', showNodes('g1'));
  K.onData('g2nodes', showNodes('g2'));

  K.onData('knownnodes', function (html) {
    var list = $('knownnodes');
    if (list.korvanaHtml === html) return;
    K.setHtml(list, html);
    var n = list.children.length;
    $('known-total').textContent = n ? K.grouped(n) : '';
    if (!n) list.innerHTML = '<li class="none">No other hosts are being tried right now.</li>';
    list.korvanaHtml = html;
  });

  K.onData('nodeinfo', function (html) {
    if (selected === null) return;
    K.setHtml($('nodeinfo'), html);
  });

  function openInfo(id) {
    selected = id;
    $('info-close').hidden = false;
    $('nodeinfo').innerHTML = '<p class="muted">Loading…</p>';
    $('nodeinfo').korvanaHtml = null;
    K.send('GetNodeInfo', id, nodeInfo, 'nodeinfo');
    afterNodes();
    K.say('Node details shown beside the list');
  }

  function closeInfo() {
    selected = null;
    $('info-close').hidden = true;
    $('nodeinfo').innerHTML = '<p class="muted">Choose <strong>Details</strong> on a connected node to see its software, mode, bandwidth and how long it has been connected.</p>';
    $('nodeinfo').korvanaHtml = null;
    var pressed = document.querySelectorAll('[data-act="info"][aria-pressed="true"]');
    for (var i = 0; i < pressed.length; i++) pressed[i].setAttribute('aria-pressed', 'false');
    var rows = document.querySelectorAll('tr.selected');
    for (i = 0; i < rows.length; i++) rows[i].classList.remove('selected');
  }

  $('info-close').addEventListener('click', closeInfo);

  document.querySelector('#main').addEventListener('click', function (e) {
    var button = e.target.closest('[data-act]');
    if (!button) return;
    var row = button.closest('tr[data-id]');
    if (!row) return;
    var id = row.getAttribute('data-id');
    var address = row.cells[0].textContent;
    if (button.getAttribute('data-act') === 'info') {
      if (selected === id) closeInfo();
      else openInfo(id);
    } else if (button.getAttribute('data-act') === 'drop') {
      K.send('RemoveNode', id);
      K.say('Dropping ' + address);
      refreshSoon();
    }
  });

  function toggleNetwork(net) {
    var up = net.toUpperCase();
    if (status[net] === '2') {
      K.send('Connect' + up);
      K.say('Connecting to ' + NAMES[net] + '…');
    } else {
      K.send('Disconnect' + up);
      K.say('Disconnecting from ' + NAMES[net]);
    }
    refreshSoon();
  }

  $('g1-toggle').addEventListener('click', function () { toggleNetwork('g1'); });
  $('g2-toggle').addEventListener('click', function () { toggleNetwork('g2'); });

  $('connect-all').addEventListener('click', function () {
    K.send('ConnectG1');
    K.send('ConnectG2');
    K.say('Connecting to Gnutella and Gnutella2…');
    refreshSoon();
  });

  $('refresh-cache').addEventListener('click', function () {
    K.send('RefreshCache');
    K.say('Asking for fresh host lists');
    refreshSoon();
  });

  $('connect-form').addEventListener('submit', function (e) {
    e.preventDefault();
    var hostField = $('host');
    var portField = $('port');
    var host = hostField.value.trim();
    var port = portField.value.trim();
    var withPort = /^([^:\s]+):(\d+)$/.exec(host);
    if (withPort) {
      host = withPort[1];
      port = withPort[2];
    }
    var error = '';
    var bad = null;
    if (!host || /\s/.test(host) || host.indexOf(':') >= 0) {
      error = 'Enter a host name or an IPv4 address.';
      bad = hostField;
    } else if (!/^\d+$/.test(port) || +port < 1 || +port > 65535) {
      error = 'Enter a port from 1 to 65535.';
      bad = portField;
    }
    $('connect-error').textContent = error;
    $('connect-error').hidden = !error;
    hostField.setAttribute('aria-invalid', bad === hostField ? 'true' : 'false');
    portField.setAttribute('aria-invalid', bad === portField ? 'true' : 'false');
    if (bad) bad.focus();
    if (error) return;
    K.send('ConnectNode', host, port);
    K.say('Connecting to ' + host + ':' + port + '…');
    hostField.value = '';
    portField.value = port;
    refreshSoon();
  });

  K.start(refresh);
})();
