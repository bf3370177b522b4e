# A WebSocket server on 127.0.0.1 for the WebSocket client's tests
# (python3-websockets). It binds a free port and prints "port N" once it
# listens, and "heard ping" each time a client sends the text "ping".
#   /echo     sends back each message as it came (text as text, binary as
#             binary), and on these texts:
#               "fragments"  a text message in the three fragments "frag",
#                            "ments", "!"
#               "ping:X"     a ping with the payload X; after its pong the
#                            text "pong for X"
#               "words"      the texts "ping", "pong", "PING", the binary
#                            "pong", then the text "done"
#               "big N"      a binary message of N bytes
#               "close"      a close from the server
#   /refuse   the upgrade refused with 403
#   /silent   takes everything and never sends a byte
import asyncio
import http
import sys

import websockets


async def echo(ws):
    async for message in ws:
        if message == "fragments":
            await ws.send(iter(["frag", "ments", "!"]))
        elif isinstance(message, str) and message.startswith("ping:"):
            payload = message[5:]
            waiter = await ws.ping(payload)
            await waiter
            await ws.send("pong for " + payload)
        elif message == "words":
            for w in ("ping", "pong", "PING"):
                await ws.send(w)
            await ws.send(b"pong")
            await ws.send("done")
        elif isinstance(message, str) and message.startswith("big "):
            await ws.send(b"b" * int(message[4:]))
        elif message == "close":
            await ws.close()
        else:
            await ws.send(message)


async def silent(ws):
    async for message in ws:
        if message == "ping":
            print("heard ping", flush=True)


async def handler(ws, path=None):
    path = ws.path
    try:
        if path.startswith("/echo"):
            await echo(ws)
        elif path.startswith("/silent"):
            await silent(ws)
    except websockets.ConnectionClosed:
        pass


async def process_request(path, headers):
    if path.startswith("/refuse"):
        return http.HTTPStatus.FORBIDDEN, [], b"no sockets here\n"
    return None


async def main():
    async with websockets.serve(handler, "127.0.0.1", 0, process_request=process_request, ping_interval=None,
                                max_size=4 * 1024 * 1024) as server:
        port = server.sockets[0].getsockname()[1]
        print("port %d" % port, flush=True)
        await asyncio.Future()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
