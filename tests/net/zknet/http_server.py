# An HTTP server on 127.0.0.1 for the HTTP client's tests (aiohttp). It binds
# a free port and prints "port N" once it listens.
#   /status/N        answers status N with the body "status N"
#   /echo            any method: JSON of the method, agent, content type, body
#                    and the client's port (one port per kept connection)
#   /bytes/N         N bytes of "x"
#   /wait/MS         answers "late" after MS milliseconds
#   /stream?pieces=N&gap=MS&quiet=MS
#                    N pieces "piece i;" MS apart, then silence for quiet ms
#                    (the answer stays open), then the end
#   /redirect?to=URL a 302 to URL
import asyncio
import json
import sys

from aiohttp import web


async def status(request):
    n = int(request.match_info["n"])
    return web.Response(status=n, text="status %d" % n)


async def echo(request):
    body = await request.read()
    peer = request.transport.get_extra_info("peername")
    return web.json_response({
        "method": request.method,
        "agent": request.headers.get("User-Agent", ""),
        "type": request.headers.get("Content-Type", ""),
        "accept": request.headers.get("Accept", ""),
        "body": body.decode("latin-1"),
        "port": peer[1],
    })


async def many(request):
    return web.Response(body=b"x" * int(request.match_info["n"]))


async def wait(request):
    await asyncio.sleep(int(request.match_info["ms"]) / 1000)
    return web.Response(text="late")


async def stream(request):
    pieces = int(request.query.get("pieces", "3"))
    gap = int(request.query.get("gap", "50")) / 1000
    quiet = int(request.query.get("quiet", "0")) / 1000
    answer = web.StreamResponse()
    await answer.prepare(request)
    for i in range(pieces):
        await answer.write(b"piece %d;" % i)
        await asyncio.sleep(gap)
    await asyncio.sleep(quiet)
    await answer.write_eof()
    return answer


async def redirect(request):
    raise web.HTTPFound(request.query["to"])


async def main():
    app = web.Application(client_max_size=64 * 1024 * 1024)
    app.add_routes([
        web.get("/status/{n}", status),
        web.route("*", "/echo", echo),
        web.get("/bytes/{n}", many),
        web.get("/wait/{ms}", wait),
        web.get("/stream", stream),
        web.get("/redirect", redirect),
    ])
    runner = web.AppRunner(app, access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print("port %d" % port, flush=True)
    await asyncio.Event().wait()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
