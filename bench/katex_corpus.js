#!/usr/bin/env node
// The reference for bench_math: times the browser typesetter's renderToString
// over the same corpus (one formula per line; blank and % lines skipped), in
// display and inline style. Usage: node bench/katex_corpus.js [corpus.tex] [seconds]
'use strict';
const fs = require('fs');
const path = require('path');

function load() {
  // Debian's package installs outside node's default search path.
  for (const where of ['katex', '/usr/share/nodejs/katex', '/usr/lib/nodejs/katex']) {
    try { return require(where); } catch (e) { /* try the next one */ }
  }
  console.error('katex not found: apt-get install katex, or npm install katex');
  process.exit(2);
}

const katex = load();
const file = process.argv[2] || path.join(__dirname, '..', 'tests', 'math', 'corpus.tex');
const seconds = Number(process.argv[3] || 3);
const formulas = fs.readFileSync(file, 'utf8').split('\n')
  .map((l) => l.trim()).filter((l) => l && !l.startsWith('%'));

for (const displayMode of [true, false]) {
  const options = { displayMode, throwOnError: false, strict: 'ignore' };
  for (const f of formulas) katex.renderToString(f, options); // warm-up
  let rounds = 0;
  const start = process.hrtime.bigint();
  const cpuStart = process.cpuUsage();
  let elapsed = 0;
  while (elapsed < seconds) {
    for (const f of formulas) katex.renderToString(f, options);
    ++rounds;
    elapsed = Number(process.hrtime.bigint() - start) / 1e9;
  }
  // CPU time as well as wall time, like Google Benchmark: on a shared
  // machine the wall clock also counts the other processes.
  const cpu = process.cpuUsage(cpuStart);
  const perRound = elapsed / rounds;
  const cpuPerRound = (cpu.user + cpu.system) / 1e6 / rounds;
  console.log(`katex renderToString display=${displayMode ? 1 : 0}: ` +
    `${(perRound * 1000).toFixed(2)} ms per corpus, ${(cpuPerRound * 1000).toFixed(2)} ms CPU, ` +
    `${Math.round(formulas.length / cpuPerRound)} formulas/s of CPU (${formulas.length} formulas)`);
}
