// Reads SVG path data texts, one per line, from the file named by the first argument (or standard
// input), and prints for each the segments in absolute coordinates with the smooth forms spelt
// out: one line per input line, segments separated by ";", each its letter and numbers.
'use strict';
const svgpath = require('svgpath');
const lines = require('fs').readFileSync(process.argv[2] || 0, 'utf8').split('\n').filter((l) => l.length > 0);
for (const line of lines) {
  const segments = svgpath(line).abs().unshort().segments;
  console.log(segments.map((s) => s.join(' ')).join(';'));
}
