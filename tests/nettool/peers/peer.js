// A DICOM peer written by others (dcmjs-dimse) that the nettool tests drive on
// 127.0.0.1. Usage:
//   node peer.js scp OUTDIR [--status HEX,...] [--reject] [--abort-on-store] [--silent-echo]
//        listens on an ephemeral port, prints "READY <port>", writes each received
//        data set raw as OUTDIR/<n>.raw with its transfer syntax in <n>.ts;
//        --silent-echo leaves every C-ECHO unanswered
//   node peer.js store PORT FILE... [--claim-other-uid N]   sends the files, prints
//        "STATUS <hex>" each, then "DONE"; the request of file N (from 0) names
//        another instance UID than its data set
//   node peer.js echo PORT            prints "ECHO <hex>"
//   node peer.js garbage-server       prints "READY <port>", answers every connection with noise
//   node peer.js garbage-client PORT  connects and sends noise instead of a PDU
//   node peer.js qr DIR [--dest AE=PORT]... [--repeat-matches N] [--host ADDR]
//        a query/retrieve server over the .dcm files of DIR: prints "READY <port>";
//        answers C-FIND at PATIENT, STUDY, SERIES or IMAGE level with the query's
//        keys filled from each matching file (exact values, * and ? wildcards;
//        each match N times), printing "FIND <level> <n> <model>", and C-MOVE by
//        storing the matches to the destination's port, printing "MOVE <dest> <n> <model>"; a
//        C-CANCEL prints "CANCEL"; it listens on ADDR (default 127.0.0.1) and
//        stores from 127.0.0.1
const fs = require('fs');
const net = require('net');
const path = require('path');
const { Writable } = require('stream');
const dimse = require('dcmjs-dimse');

const { Server, Scp, Client } = dimse;
const { CEchoRequest, CStoreRequest } = dimse.requests;
const { CEchoResponse, CStoreResponse, CFindResponse, CMoveResponse } = dimse.responses;
const { Dataset } = dimse;
const { PresentationContextResult, RejectResult, RejectSource, RejectReason } = dimse.constants;

dimse.log.setLevel('error');
// dcmjs warns about every private tag it cannot name; the tests read stdout only.
console.warn = () => {};

const [mode, ...args] = process.argv.slice(2);
const flag = (name) => args.includes(name);
const value = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};

// Every context, in explicit little endian when offered (as the tool's server
// does), else in its first syntax.
function acceptContexts(association) {
  const explicitLittle = '1.2.840.10008.1.2.1';
  for (const c of association.getPresentationContexts()) {
    const context = association.getPresentationContext(c.id);
    const syntaxes = context.getTransferSyntaxUids();
    context.setResult(PresentationContextResult.Accept, syntaxes.includes(explicitLittle) ? explicitLittle : syntaxes[0]);
  }
}

function runScp() {
  const outDir = args[0];
  const statuses = (value('--status') || '').split(',').filter((s) => s).map((s) => parseInt(s, 16));
  let received = 0;
  class RecordingScp extends Scp {
    associationRequested(association) {
      if (flag('--reject')) {
        this.sendAssociationReject(RejectResult.Permanent, RejectSource.ServiceUser, RejectReason.CalledAeNotRecognized);
        return;
      }
      association.setMaxPduLength(131072);
      acceptContexts(association);
      this.sendAssociationAccept();
    }
    createStoreWritableStream(context, request) {
      const n = received++;
      if (flag('--abort-on-store')) {
        this.sendAbort();
      }
      const file = fs.createWriteStream(path.join(outDir, `${n}.raw`));
      fs.writeFileSync(path.join(outDir, `${n}.ts`), context.getAcceptedTransferSyntaxUid());
      return file;
    }
    createDatasetFromStoreWritableStream(writable, context, callback) {
      writable.on('finish', () => callback(undefined));
      writable.end();
    }
    cEchoRequest(request, callback) {
      if (flag('--silent-echo')) return;  // never answers
      const response = CEchoResponse.fromRequest(request);
      response.setStatus(0);
      callback(response);
    }
    cStoreRequest(request, callback) {
      const response = CStoreResponse.fromRequest(request);
      const i = Math.min(received - 1, statuses.length - 1);
      response.setStatus(statuses.length ? statuses[i] : 0);
      callback(response);
    }
    associationReleaseRequested() {
      this.sendAssociationReleaseResponse();
    }
    abort() {}
  }
  const server = new Server(RecordingScp);
  server.on('listening', () => console.log(`READY ${server.server.address().port}`));
  server.listen({ port: 0, host: '127.0.0.1' });
}

function runStore() {
  const port = parseInt(args[0], 10);
  const client = new Client();
  const files = args.slice(1);
  const firstFlag = files.findIndex((a) => a.startsWith('--'));
  if (firstFlag >= 0) files.length = firstFlag;
  const claimed = parseInt(value('--claim-other-uid') || '-1', 10);
  files.forEach((file, i) => {
    const request = new CStoreRequest(file);
    if (i === claimed) request.setAffectedSopInstanceUid(`${request.getAffectedSopInstanceUid()}.9`);
    request.on('response', (response) => console.log(`STATUS ${response.getStatus().toString(16)}`));
    client.addRequest(request);
  });
  client.on('networkError', (e) => console.log(`ERROR ${e.message}`));
  client.on('closed', () => console.log('DONE'));
  client.send('127.0.0.1', port, value('--aet') || 'NODEPEER', value('--aec') || 'vellorandix', {
    associationLingerTimeout: 0,
  });
}

function runEcho() {
  const client = new Client();
  const request = new CEchoRequest();
  request.on('response', (response) => console.log(`ECHO ${response.getStatus().toString(16)}`));
  client.addRequest(request);
  client.on('networkError', (e) => console.log(`ERROR ${e.message}`));
  client.send('127.0.0.1', parseInt(args[0], 10), 'NODEPEER', 'vellorandix');
}

const noise = Buffer.from('this is no protocol data unit at all\r\n'.repeat(8));

function runGarbageServer() {
  const server = net.createServer((socket) => {
    socket.on('error', () => {});
    socket.on('data', () => socket.end(noise));
  });
  server.listen(0, '127.0.0.1', () => console.log(`READY ${server.address().port}`));
}

function runGarbageClient() {
  const socket = net.connect(parseInt(args[0], 10), '127.0.0.1', () => socket.end(noise));
  socket.on('error', () => {});
  socket.on('close', () => console.log('DONE'));
}

function textOf(value) {
  if (value === undefined || value === null) return '';
  if (Array.isArray(value)) return value.map(textOf).join('\\');
  if (typeof value === 'object') return value.Alphabetic || '';
  return String(value);
}

function matches(pattern, value) {
  if (pattern === '') return true;
  const re = new RegExp(`^${pattern.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.')}$`);
  return re.test(value);
}

function runQr() {
  const dir = args[0];
  const destinations = {};
  args.forEach((a, i) => {
    if (a === '--dest') {
      const [ae, port] = args[i + 1].split('=');
      destinations[ae] = parseInt(port, 10);
    }
  });
  const repeat = parseInt(value('--repeat-matches') || '1', 10);
  const files = fs.readdirSync(dir).filter((f) => f.endsWith('.dcm')).sort().map((f) => path.join(dir, f));
  const records = files.map((file) => ({ file, dataset: Dataset.fromFile(file) }));
  const uniqueBy = { PATIENT: 'PatientID', STUDY: 'StudyInstanceUID', SERIES: 'SeriesInstanceUID', IMAGE: 'SOPInstanceUID' };
  // A find answers once per entity of the level; a move sends every instance below it.
  const select = (query, everyInstance = false) => {
    const keys = query.getElements();
    const level = textOf(keys.QueryRetrieveLevel) || 'STUDY';
    const seen = new Set();
    const found = [];
    for (const r of records) {
      const all = r.dataset.getElements();
      const ok = Object.keys(keys).every((k) => k === 'QueryRetrieveLevel' || k === 'SpecificCharacterSet' ||
        matches(textOf(keys[k]), textOf(all[k])));
      const id = textOf(all[everyInstance ? 'SOPInstanceUID' : uniqueBy[level] || 'SOPInstanceUID']);
      if (ok && !seen.has(id)) {
        seen.add(id);
        found.push(r);
      }
    }
    return { level, keys, found };
  };
  class QrScp extends Scp {
    associationRequested(association) {
      acceptContexts(association);
      this.sendAssociationAccept();
    }
    cEchoRequest(request, callback) {
      const response = CEchoResponse.fromRequest(request);
      response.setStatus(0);
      callback(response);
    }
    cFindRequest(request, callback) {
      const { level, keys, found } = select(request.getDataset());
      const responses = [];
      for (let n = 0; n < repeat; n++) {
        for (const r of found) {
          const all = r.dataset.getElements();
          const answer = {};
          for (const k of Object.keys(keys)) answer[k] = k in all ? all[k] : keys[k];
          answer.QueryRetrieveLevel = level;
          const response = CFindResponse.fromRequest(request);
          response.setDataset(new Dataset(answer));
          response.setStatus(0xff00);
          responses.push(response);
        }
      }
      console.log(`FIND ${level} ${responses.length} ${request.getAffectedSopClassUid()}`);
      const done = CFindResponse.fromRequest(request);
      done.setStatus(0);
      responses.push(done);
      callback(responses);
    }
    cMoveRequest(request, callback) {
      const { found } = select(request.getDataset(), true);
      const destination = textOf(request.getCommandDataset().getElement('MoveDestination'));
      const port = destinations[destination];
      const responses = [];
      let finished = false;
      const finish = (completed, failed) => {
        if (finished) return;
        finished = true;
        console.log(`MOVE ${destination} ${completed} ${request.getAffectedSopClassUid()}`);
        const done = CMoveResponse.fromRequest(request);
        done.setStatus(failed ? 0xb000 : 0);
        done.setCompleted(completed);
        done.setFailures(failed);
        done.setWarnings(0);
        done.setRemaining(0);
        responses.push(done);
        callback(responses);
      };
      if (port === undefined) {
        const refused = CMoveResponse.fromRequest(request);
        refused.setStatus(0xa801);
        console.log(`MOVE ${destination} unknown ${request.getAffectedSopClassUid()}`);
        callback([refused]);
        return;
      }
      const client = new Client();
      let completed = 0;
      let failed = 0;
      found.forEach((r, i) => {
        const store = new CStoreRequest(r.file);
        store.on('response', (response) => {
          if (response.getStatus() === 0) completed++;
          else failed++;
          const pending = CMoveResponse.fromRequest(request);
          pending.setStatus(0xff00);
          pending.setRemaining(found.length - i - 1);
          pending.setCompleted(completed);
          pending.setFailures(failed);
          pending.setWarnings(0);
          responses.push(pending);
        });
        client.addRequest(store);
      });
      client.on('networkError', () => finish(completed, found.length - completed));
      client.on('closed', () => finish(completed, failed));
      if (found.length === 0) {
        finish(0, 0);
        return;
      }
      client.send('127.0.0.1', port, 'NODEQR', destination, { associationLingerTimeout: 0 });
    }
    cCancelRequest() {
      console.log('CANCEL');
    }
    associationReleaseRequested() {
      this.sendAssociationReleaseResponse();
    }
  }
  const server = new Server(QrScp);
  server.on('listening', () => console.log(`READY ${server.server.address().port}`));
  server.listen({ port: 0, host: value('--host') || '127.0.0.1' });
}

const modes = { scp: runScp, store: runStore, echo: runEcho, 'garbage-server': runGarbageServer, 'garbage-client': runGarbageClient, qr: runQr };
(modes[mode] || (() => { console.error(`unknown mode ${mode}`); process.exit(2); }))();
