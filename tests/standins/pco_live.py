#!/usr/bin/python3
"""Websocket stand-in for the Planning Center live updates (python3-websockets), on 127.0.0.1 only.

    pco_live.py PORTFILE LOGFILE MODE LIFETIME

On each connection it logs {"kind": "connect", "path", "headers"} and sends "jolt.connected" (connection
id "cid-1", activityTimeout 120). Every received text is logged as {"kind": "message", "text"}. A
"jolt.subscribe" is answered with "jolt.subscribed", a "jolt.pong" carrying the channel, and one
"plan.updated" event on the channel (for the channel "big", an event whose data holds 100 KiB); a
"jolt.ping" with a "jolt.pong". In MODE "close" the connection is closed after the first subscription's
answers. In MODE "asked" a subscription brings no event of its own: whenever the file PORTFILE.event appears,
it is removed and one "plan.updated" goes out on every channel subscribed so far, logged as {"kind": "sent",
"channel"}. A connection the client drops without a close frame is logged as {"kind": "closed", "code"}.
The process ends after LIFETIME seconds whatever happens.
"""
import asyncio
import json
import os
import sys

import websockets

port_file, log_file, mode, lifetime = sys.argv[1:5]


def log(entry):
    with open(log_file, 'a', encoding='utf-8') as out:
        out.write(json.dumps(entry) + '\n')


def frame(event, data, channel=None):
    message = {'event': event, 'data': json.dumps(data)}
    if channel is not None:
        message['channel'] = channel
    return json.dumps(message)


async def send_when_asked(websocket, channels):
    """MODE "asked": an event on every subscribed channel each time the test drops the file."""
    asked = port_file + '.event'
    while True:
        await asyncio.sleep(0.02)
        if os.path.exists(asked):
            os.remove(asked)
            for channel in list(channels):
                await websocket.send(frame('plan.updated', {'n': 2}, channel))
                log({'kind': 'sent', 'channel': channel})


async def serve(websocket, path):
    log({'kind': 'connect', 'path': path, 'headers': dict(websocket.request_headers.raw_items())})
    await websocket.send(frame('jolt.connected', {'connectionId': 'cid-1', 'activityTimeout': 120}))
    channels = []
    if mode == 'asked':
        asyncio.ensure_future(send_when_asked(websocket, channels))
    try:
        await answer(websocket, channels)
    except websockets.ConnectionClosed as closed:
        # A client that goes without a close frame ends its connection all the same.
        log({'kind': 'closed', 'code': closed.code})


async def answer(websocket, channels):
    async for text in websocket:
        log({'kind': 'message', 'text': text})
        try:
            message = json.loads(text)
        except ValueError:
            continue
        event = message.get('event')
        if event == 'jolt.ping':
            await websocket.send(frame('jolt.pong', {}))
        elif event == 'jolt.subscribe':
            channel = message.get('channel', '')
            await websocket.send(frame('jolt.subscribed', {}, channel))
            await websocket.send(frame('jolt.pong', {}, channel))
            if mode == 'asked':
                channels.append(channel)
            elif channel == 'big':
                await websocket.send(frame('big.event', {'blob': 'x' * 100 * 1024}, channel))
            else:
                await websocket.send(frame('plan.updated', {'n': 1}, channel))
            if mode == 'close':
                await websocket.close()
                return


async def main():
    async with websockets.serve(serve, '127.0.0.1', 0, max_size=2 << 20) as server:
        port = server.sockets[0].getsockname()[1]
        with open(port_file + '.tmp', 'w', encoding='utf-8') as out:
            out.write(str(port))
        os.rename(port_file + '.tmp', port_file)
        await asyncio.sleep(float(lifetime))


asyncio.run(main())
