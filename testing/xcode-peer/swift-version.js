// The npm xcode package writes the Swift version settings of a project file:
//   node swift-version.js <in> <out> [target|project]:<configuration>=<value> ...
// removes SWIFT_VERSION from every build configuration, then writes each value into the
// configuration of that name of the first target, or of the project itself. A value is written
// as given: quote it as the file would ('"Swift 4"').
'use strict';
const fs = require('fs');
const xcode = require('xcode');

const [input, output, ...settings] = process.argv.slice(2);
const project = xcode.project(input);
project.parseSync();

const objects = (section) => Object.entries(section).filter(([key]) => !key.endsWith('_comment'));
const unquote = (text) => (typeof text === 'string' ? text.replace(/^"(.*)"$/, '$1') : text);
const configurations = project.pbxXCBuildConfigurationSection();
for (const [, configuration] of objects(configurations)) delete configuration.buildSettings.SWIFT_VERSION;

const lists = project.pbxXCConfigurationList();
const owners = {
  target: objects(project.pbxNativeTargetSection())[0][1],
  project: objects(project.pbxProjectSection())[0][1],
};
for (const setting of settings) {
  const match = /^(target|project):([^=]+)=(.*)$/.exec(setting);
  if (!match) {
    process.stderr.write('unreadable setting ' + setting + '\n');
    process.exit(2);
  }
  const list = lists[owners[match[1]].buildConfigurationList];
  for (const reference of list.buildConfigurations) {
    const configuration = configurations[reference.value];
    if (unquote(configuration.name) === match[2]) configuration.buildSettings.SWIFT_VERSION = match[3];
  }
}
fs.writeFileSync(output, project.writeSync());
