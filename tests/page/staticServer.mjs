// Serves the built page from a folder on 127.0.0.1, as the plug-in's resource provider would:
// "/" is index.html, anything else the file of that path, 404 for the rest.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";

const mimeTypes = {
    ".html": "text/html",
    ".js": "application/javascript",
    ".css": "text/css",
    ".png": "image/png",
    ".svg": "image/svg+xml",
};

export function startStaticServer (folder)
{
    const server = createServer (async (request, response) =>
    {
        const path = new URL (request.url, "http://127.0.0.1").pathname;
        const relative = normalize (path === "/" ? "index.html" : path.slice (1));

        if (relative.startsWith (".."))
        {
            response.writeHead (404).end();
            return;
        }

        try
        {
            const body = await readFile (join (folder, relative));
            response.writeHead (200, {
                "Content-Type": mimeTypes[extname (relative)] ?? "application/octet-stream",
                "Content-Length": body.length,
            });
            response.end (body);
        }
        catch
        {
            response.writeHead (404).end();
        }
    });

    return new Promise ((resolve) =>
    {
        server.listen (0, "127.0.0.1", () =>
        {
            resolve ({
                url: "http://127.0.0.1:" + server.address().port + "/",
                close: () => new Promise ((done) => server.close (done)),
            });
        });
    });
}
