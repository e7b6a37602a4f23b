import { defineConfig } from "vite";

// The program embeds a fixed list of files (resources/CMakeLists.txt), so every name here is
// fixed: one script, one style sheet, the two font files, no hashes and no split chunks.
export default defineConfig({
  base: "./",
  build: {
    outDir: process.env.QUORLIN_PAGE_OUT ?? "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    target: "es2020",
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index.js",
        chunkFileNames: "assets/[name].js",
        assetFileNames: (asset) => (asset.names.some((name) => name.endsWith(".css")) ? "assets/index.css" : "assets/[name][extname]"),
        codeSplitting: false,
      },
    },
  },
});
