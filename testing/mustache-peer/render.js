// Reads [{"template": text, "values": {...}}, ...] on stdin and writes the rendered texts as a
// JSON list, with HTML escaping off.
'use strict';
const Mustache = require('mustache');

Mustache.escape = (text) => text;
let input = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => { input += chunk; });
process.stdin.on('end', () => {
  const jobs = JSON.parse(input);
  process.stdout.write(JSON.stringify(jobs.map((job) => Mustache.render(job.template, job.values))));
});
