declare module 'virtual:icons' {
  const icons: Record<string, string>;
  export default icons;
}

declare module 'virtual:brands' {
  const brands: Record<
    string,
    { box: string; paths: { d: string; fill?: string }[]; transform?: string }
  >;
  export default brands;
}
