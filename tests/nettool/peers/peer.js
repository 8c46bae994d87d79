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
const fs = require('fs');
const net = require('net');
const path = require('path');
const { Writable } = require('stream');
const dimse = require('dcmjs-dimse');

const { Server, Scp, Client } = dimse;
const { CEchoRequest, CStoreRequest } = dimse.requests;
const { CEchoResponse, CStoreResponse } = dimse.responses;
const { PresentationContextResult, RejectResult, RejectSource, RejectReason } = dimse.constants;

dimse.log.setLevel('error');

const [mode, ...args] = process.argv.slice(2);
const flag = (name) => args.includes(name);
const value = (name) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : undefined;
};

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
      for (const c of association.getPresentationContexts()) {
        const context = association.getPresentationContext(c.id);
        // Explicit little endian when offered (as the tool's server does), else the first.
        const syntaxes = context.getTransferSyntaxUids();
        const explicitLittle = '1.2.840.10008.1.2.1';
        context.setResult(PresentationContextResult.Accept, syntaxes.includes(explicitLittle) ? explicitLittle : syntaxes[0]);
      }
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

const modes = { scp: runScp, store: runStore, echo: runEcho, 'garbage-server': runGarbageServer, 'garbage-client': runGarbageClient };
(modes[mode] || (() => { console.error(`unknown mode ${mode}`); process.exit(2); }))();
