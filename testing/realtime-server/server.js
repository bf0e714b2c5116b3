// A Socket.IO 4 server for the realtime tests, steered on standard input, one command a line:
//   emit <event> <json>      sends the event with the JSON value as its one item to every client
//   raw <text>               writes the text as one WebSocket text message to every client
//   rawbinary                writes a binary WebSocket message to every client
//   big <bytes>              writes one text message of that size ("42[...]" padded) to every client
//   half <event> <json>      writes the first half of the event's frame, then drops the connection
//   drop                     drops every connection without a close frame
//   disconnect               sends Socket.IO's disconnect packet to every client
//   refuse                   refuses the Socket.IO connect of clients that come later
//   stop                     closes everything and exits
// Prints "listening <port>", "handshake <url> cookie=<Cookie header>" for every HTTP request
// (WebSocket upgrades and long-polling alike), "connected", "event <json array>" for every event
// received, "closed <code>" when a WebSocket ends and "sent-big <error or ok>".
// Options: --port N, --tls <cert> <key>, --ping-interval ms, --ping-timeout ms.
'use strict';
const http = require('http');
const https = require('https');
const fs = require('fs');
const readline = require('readline');
const { Server } = require('socket.io');

const args = process.argv.slice(2);
let port = 0, tls = null, pingInterval = 25000, pingTimeout = 20000;
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') port = Number(args[++i]);
  else if (args[i] === '--tls') { tls = { cert: fs.readFileSync(args[i + 1]), key: fs.readFileSync(args[i + 2]) }; i += 2; }
  else if (args[i] === '--ping-interval') pingInterval = Number(args[++i]);
  else if (args[i] === '--ping-timeout') pingTimeout = Number(args[++i]);
}

const print = (line) => process.stdout.write(line + '\n');
const server = tls ? https.createServer(tls) : http.createServer();
const sockets = new Set();
server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
server.on('secureConnection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
const seen = (req) => print('handshake ' + req.url + ' cookie=' + (req.headers.cookie || ''));
server.prependListener('request', seen);
server.prependListener('upgrade', seen);

const io = new Server(server, { pingInterval, pingTimeout, maxHttpBufferSize: 1e8, cors: { origin: '*' } });
let refusing = false;
io.use((socket, next) => (refusing ? next(new Error('refused')) : next()));
io.on('connection', (socket) => {
  print('connected');
  const ws = socket.conn.transport.socket;
  if (ws && ws.on) ws.on('close', (code) => print('closed ' + code));
  socket.onAny((event, ...items) => print('event ' + JSON.stringify([event, ...items])));
});

const webSockets = () => {
  const list = [];
  for (const [, socket] of io.of('/').sockets) {
    const ws = socket.conn.transport.socket;
    if (ws) list.push(ws);
  }
  return list;
};

// One unmasked text frame, header and payload, as a server writes it.
const textFrame = (text) => {
  const payload = Buffer.from(text, 'utf8');
  let header;
  if (payload.length < 126) header = Buffer.from([0x81, payload.length]);
  else if (payload.length < 65536) { header = Buffer.alloc(4); header[0] = 0x81; header[1] = 126; header.writeUInt16BE(payload.length, 2); }
  else { header = Buffer.alloc(10); header[0] = 0x81; header[1] = 127; header.writeBigUInt64BE(BigInt(payload.length), 2); }
  return Buffer.concat([header, payload]);
};

const rest = (line, words) => {
  let at = 0;
  for (let i = 0; i < words; i++) at = line.indexOf(' ', at) + 1;
  return line.slice(at);
};

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [command, first] = line.split(' ');
  try {
    if (command === 'emit') io.emit(first, JSON.parse(rest(line, 2)));
    else if (command === 'raw') webSockets().forEach((ws) => ws.send(rest(line, 1)));
    else if (command === 'rawbinary') webSockets().forEach((ws) => ws.send(Buffer.from([4, 1, 2, 3])));
    else if (command === 'big') {
      const size = Number(first);
      const text = '42["project:create","' + 'x'.repeat(Math.max(0, size - 24)) + '"]';
      webSockets().forEach((ws) => ws.send(text, (err) => print('sent-big ' + (err ? 'error' : 'ok'))));
    } else if (command === 'half') {
      const frame = textFrame('42' + JSON.stringify([first, JSON.parse(rest(line, 2))]));
      webSockets().forEach((ws) => {
        const raw = ws._socket;
        raw.write(frame.subarray(0, Math.floor(frame.length / 2)), () => raw.destroy());
      });
    } else if (command === 'drop') sockets.forEach((s) => s.destroy());
    else if (command === 'disconnect') io.disconnectSockets(true);
    else if (command === 'refuse') refusing = true;
    else if (command === 'stop') {
      sockets.forEach((s) => s.destroy());
      process.exit(0);
    }
    print('done ' + command);
  } catch (e) {
    print('failed ' + command + ' ' + e.message);
  }
});
process.stdin.on('end', () => process.exit(0));

server.listen(port, '127.0.0.1', () => print('listening ' + server.address().port));
