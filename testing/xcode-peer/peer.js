// The npm xcode package as an independent reader and writer of project.pbxproj files.
//   node peer.js save <in> <out>   parses <in> and writes it back with the package's writer
//   node peer.js dump <in>         prints the objects the package read as JSON: every object by
//                                  key (comments dropped) and, per target, the files of each of
//                                  its build phases as (phase isa, file reference key)
'use strict';
const fs = require('fs');
const xcode = require('xcode');

const [command, input, output] = process.argv.slice(2);
const project = xcode.project(input);
project.parseSync();

if (command === 'save') {
  fs.writeFileSync(output, project.writeSync());
} else if (command === 'dump') {
  const objects = {};
  for (const [isa, section] of Object.entries(project.hash.project.objects)) {
    for (const [key, value] of Object.entries(section)) {
      if (!key.endsWith('_comment')) objects[key] = Object.assign({ isa }, value);
    }
  }
  const unquote = (text) => (typeof text === 'string' ? text.replace(/^"(.*)"$/, '$1') : text);
  const targets = {};
  for (const [key, target] of Object.entries(project.pbxNativeTargetSection())) {
    if (key.endsWith('_comment')) continue;
    const phases = [];
    for (const phase of target.buildPhases || []) {
      const phaseObject = objects[phase.value];
      for (const file of phaseObject.files || []) {
        phases.push([phaseObject.isa, objects[file.value].fileRef]);
      }
    }
    targets[unquote(target.name)] = phases;
  }
  process.stdout.write(JSON.stringify({ objects, targets }));
} else {
  process.stderr.write('unknown command ' + command + '\n');
  process.exit(2);
}
