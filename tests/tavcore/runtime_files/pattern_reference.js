// Reference for the path-rule patterns: the same patterns under the ECMAScript engine of node.
// Input lines: "<function>\t<hex of the argument's UTF-8 bytes>". Output: one line per input with
// the hex of each result field, tab-separated.
'use strict';
const fs = require('fs');

const FILE_URL = /^file:(\/\/([a-zA-z_.-]*))?((\/[^/][^|]*)|([a-zA-Z]:\/.*)|([^/][^|]*))$/;
const DRIVE_ROOT = new RegExp('^[/\\\\]?([a-zA-Z]:[/\\\\])(.*)$');
const UNC_ROOT = new RegExp('^([/\\\\]{2}[^/\\\\]*[/\\\\][^/\\\\]*[/\\\\]?)(.*)$');
const DRIVE_PREFIX = new RegExp('^[a-zA-Z]:\\\\');

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const utf8 = (text) => Buffer.from(text, 'utf8');

// '+' is a space; %XX is read the way the C library's "%x" reads two bytes.
function percentDecode(bytes) {
  const out = [];
  for (let i = 0; i < bytes.length; ++i) {
    const c = bytes[i];
    if (c === 0x2b) {
      out.push(0x20);
    } else if (c === 0x25) {
      if (i + 2 >= bytes.length) break;
      const m = /^\s*([+-]?)([0-9a-fA-F]+)/.exec(String.fromCharCode(bytes[i + 1], bytes[i + 2]));
      if (m) out.push((parseInt(m[2], 16) * (m[1] === '-' ? -1 : 1)) & 0xff);
      i += 2;
    } else {
      out.push(c);
    }
  }
  return out;
}

function fileUrlToPath(text) {
  const m = FILE_URL.exec(text);
  if (!m) return [''];
  let host = m[1] || '';
  if (host === '//' || host === '//localhost') host = '';
  return [hex([...utf8(host), ...percentDecode([...utf8(m[3] || '')])])];
}

function splitWindowsRoot(text) {
  const m = DRIVE_ROOT.exec(text) || UNC_ROOT.exec(text);
  return m ? [hex(utf8(m[1])), hex(utf8(m[2]))] : ['', hex(utf8(text))];
}

const functions = {
  FileUrlToPath: fileUrlToPath,
  SplitWindowsRoot: splitWindowsRoot,
  StartsWithDrive: (text) => [DRIVE_PREFIX.test(text) ? '31' : '30'],
};

const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
for (const line of lines) {
  const [name, arg] = line.split('\t');
  const text = Buffer.from(arg || '', 'hex').toString('utf8');
  console.log(functions[name](text).join('\t'));
}
