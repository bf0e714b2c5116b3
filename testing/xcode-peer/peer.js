// The npm xcode package as an independent reader and writer of project.pbxproj files.
//   node peer.js save <in> <out>   parses <in> and writes it back with the package's writer
//   node peer.js dump <in>         prints the objects the package read as JSON: every object by
//                                  key (comments dropped) and, per target, the files of each of
//                                  its build phases as (phase isa, file reference key)
//   node peer.js json <in>         prints the whole project as plain JSON (objects by key, comments
//                                  dropped, strings unquoted): what an XML form of it holds
//   node peer.js addfile <in> <name>  adds a file reference <name> to the main group and writes
//                                  the project back in place, beside and renamed, as Xcode saves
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
} else if (command === 'json') {
  const plain = (value) => {
    if (typeof value === 'string') return value.replace(/^"(.*)"$/, '$1');
    if (typeof value === 'number') return String(value);
    if (Array.isArray(value)) return value.map((item) => plain(item && item.value !== undefined ? item.value : item));
    const out = {};
    for (const [key, item] of Object.entries(value)) if (!key.endsWith('_comment')) out[key] = plain(item);
    return out;
  };
  const whole = plain(project.hash.project);
  const objects = {};
  for (const section of Object.values(whole.objects)) Object.assign(objects, section);
  whole.objects = objects;
  process.stdout.write(JSON.stringify(whole));
} else if (command === 'addfile') {
  const objects = project.hash.project.objects;
  const rootKey = project.hash.project.rootObject;
  // Objects lie in sections by isa when the file has section comments, else all in one.
  const flat = objects[rootKey] !== undefined;
  const find = (key) => (flat ? objects[key] : Object.values(objects).map((s) => s[key]).find((o) => o));
  const uuid = project.generateUuid();
  const reference = { isa: 'PBXFileReference', lastKnownFileType: 'file', path: '"' + output + '"',
                      sourceTree: '"<group>"' };
  const section = flat ? objects : (objects.PBXFileReference = objects.PBXFileReference || {});
  section[uuid] = reference;
  section[uuid + '_comment'] = output;
  find(find(rootKey).mainGroup).children.push({ value: uuid, comment: output });
  fs.writeFileSync(input + '.peer-tmp', project.writeSync());
  fs.renameSync(input + '.peer-tmp', input);
} else {
  process.stderr.write('unknown command ' + command + '\n');
  process.exit(2);
}
